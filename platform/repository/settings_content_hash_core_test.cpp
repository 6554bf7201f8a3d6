// The content hash decides whether a save must merge the file again: a change it misses loses
// another process's keys. Every way of taking the stripes must give one result, whatever the
// pieces the bytes come in, and every kind of edit must change it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings_content_hash.h"

namespace {

using zel::settings::ContentHash;
using zel::settings::ContentHasher;
using Kernel = ContentHasher::Kernel;

std::string Printable(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, ' ');
  for (char& c : bytes) c = static_cast<char>(' ' + random() % 95);
  return bytes;
}

std::uint64_t HashWith(Kernel kernel, std::string_view bytes, const std::vector<std::size_t>& cuts = {}) {
  ContentHasher hasher(kernel);
  std::size_t done = 0;
  for (std::size_t cut : cuts) {
    hasher.Add(bytes.substr(done, cut - done));
    done = cut;
  }
  hasher.Add(bytes.substr(done));
  return hasher.Finish();
}

// Lengths around a stripe (64 bytes), a block of stripes (1,024) and beyond, whole and in pieces
// of random sizes (pieces of one byte too), by each kernel the processor has.
TEST(ContentHash, EveryKernelAndEveryCutGiveTheSameResult) {
  std::vector<Kernel> kernels = {Kernel::Best};
  for (Kernel kernel : {Kernel::Sse2, Kernel::Avx2})
    if (ContentHasher::Available(kernel)) kernels.push_back(kernel);
  std::mt19937 random(7);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
  for (std::size_t n : {2047, 2048, 2049, 4097, 70001}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    const std::string bytes = Printable(n, static_cast<std::uint32_t>(n));
    const std::uint64_t plain = HashWith(Kernel::Plain, bytes);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; n > 0 && (at += random() % (n % 3 == 0 ? 3 : 300)) < n;) cuts.push_back(at);
    EXPECT_EQ(HashWith(Kernel::Plain, bytes, cuts), plain) << n << " bytes in " << cuts.size() + 1 << " pieces";
    for (Kernel kernel : kernels) {
      EXPECT_EQ(HashWith(kernel, bytes), plain) << n << " bytes, kernel " << static_cast<int>(kernel);
      EXPECT_EQ(HashWith(kernel, bytes, cuts), plain) << n << " bytes in pieces, kernel " << static_cast<int>(kernel);
    }
    EXPECT_EQ(ContentHash(bytes), plain);
    // A piece shorter than a stripe first, then one of many blocks that starts off a stripe.
    if (n > 20000) {
      EXPECT_EQ(HashWith(Kernel::Best, bytes, {69}), plain) << n << " bytes, small piece first";
    }
  }
}

// Every edit of a text of a few blocks: each byte changed, bytes and words swapped within a
// stripe, with the same lane of the next stripe and of the next block, stripes and blocks
// swapped, a byte inserted or removed anywhere, a zero byte added. No two of the texts may share
// a hash.
TEST(ContentHash, EveryEditGivesAHashOfItsOwn) {
  const std::string original = Printable(3 * 1024 + 37, 11);
  std::vector<std::pair<std::string, std::string>> edits;  // what, text
  std::set<std::string> texts = {original};                // two edits may make one text
  auto add = [&](std::string what, std::string text) {
    if (texts.insert(text).second) edits.emplace_back(std::move(what), std::move(text));
  };
  auto swapped = [&](std::size_t a, std::size_t b, std::size_t length) {
    std::string text = original;
    for (std::size_t i = 0; i < length; ++i) std::swap(text[a + i], text[b + i]);
    return text;
  };
  for (std::size_t at = 0; at < original.size(); ++at) {
    std::string changed = original;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    add("bit 0 of byte " + std::to_string(at), changed);
    changed[at] = static_cast<char>(original[at] ^ 0x80);
    add("bit 7 of byte " + std::to_string(at), changed);
    if (at + 1 < original.size()) add("bytes swapped at " + std::to_string(at), swapped(at, at + 1, 1));
    add("byte inserted at " + std::to_string(at), std::string(original).insert(at, 1, 'x'));
    add("byte removed at " + std::to_string(at), std::string(original).erase(at, 1));
  }
  for (std::size_t at = 0; at + 8 <= original.size(); at += 8)
    for (std::size_t distance : {8, 16, 64, 1024})
      if (at + distance + 8 <= original.size())
        add("words swapped at " + std::to_string(at) + " and +" + std::to_string(distance),
            swapped(at, at + distance, 8));
  for (std::size_t at = 0; at + 128 <= 1024; at += 64)
    add("stripes swapped at " + std::to_string(at), swapped(at, at + 64, 64));
  add("blocks 0 and 1 swapped", swapped(0, 1024, 1024));
  add("blocks 1 and 2 swapped", swapped(1024, 2048, 1024));
  add("a zero byte added", original + '\0');

  std::set<std::uint64_t> seen = {ContentHash(original)};
  for (const auto& [what, text] : edits) EXPECT_TRUE(seen.insert(ContentHash(text)).second) << what;
  EXPECT_GT(edits.size(), 5 * original.size());
}

}  // namespace
