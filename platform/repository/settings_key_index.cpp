#include "settings_key_index.h"

#include <algorithm>
#include <array>

namespace zel::settings {

void KeyIndex::Reserve(std::size_t keys, std::size_t moreKeyBytes) {
  if (keys > keys_.capacity()) {
    std::size_t grown = std::max(keys, keys_.capacity() + keys_.capacity() / 2);
    keys_.reserve(grown);
  }
  // Each new key's bytes and the byte of its length.
  std::size_t bytes = arena_.size() + moreKeyBytes + (keys > keys_.size() ? keys - keys_.size() : 0);
  if (bytes > arena_.capacity()) arena_.Reserve(std::max(bytes, arena_.capacity() + arena_.capacity() / 2));
  // At most half full, and grown at least by half when it must grow.
  std::size_t wanted = std::max<std::size_t>(16, keys * 2);
  if (wanted > slots_.size()) Rehash(SlotsFor(std::max(wanted, slots_.size() + slots_.size() / 2)));
}

// A load touches every slot: from three quarters of a huge page up, the slots fill whole huge
// pages (settings_big_array.h), each one fault instead of hundreds, for at most a quarter more.
std::size_t KeyIndex::SlotsFor(std::size_t wanted) noexcept {
  constexpr std::size_t perHugePage = kHugePageBytes / sizeof(Slot);
  if (wanted < perHugePage / 4 * 3) return wanted;
  return (wanted + perHugePage - 1) / perHugePage * perHugePage;
}

void KeyIndex::Rehash(std::size_t slots) {
  slots_.assign(slots, 0);
  // Room in a slot for every id + 1 the table may hold (at most slots / 2 keys).
  unsigned idBits = 1;
  while (idBits < 32 && (std::uint64_t{1} << idBits) <= slots / 2) ++idBits;
  idMask_ = idBits == 32 ? ~Slot{0} : (Slot{1} << idBits) - 1;
  tagMask_ = ~idMask_;
  for (KeyId id = 0; id < keys_.size(); ++id) {
    std::uint64_t hash = HashKey(KeyOf(id));
    std::size_t i = Home(hash, slots);
    while (slots_[i] != 0) i = Next(i, slots);
    slots_[i] = TagOf(hash) | (id + 1);
  }
}

namespace {

// a < b as std::string_view compares them (bytes unsigned), a word at a time: keys that sort
// together share long prefixes.
bool KeyLess(std::string_view a, std::string_view b) noexcept {
  std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = detail::Load8(a.data() + i);
    std::uint64_t y = detail::Load8(b.data() + i);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
  }
#endif
  for (; i < n; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return a.size() < b.size();
}

}  // namespace

KeyId KeyIndex::FindOrAdd(std::string_view key, std::uint64_t hash, bool& added) {
  // Keep the load factor at or below one half.
  if ((keys_.size() + 1) * 2 > slots_.size()) Reserve(std::max<std::size_t>(keys_.size() * 2, 8), 0);
  const Slot tag = TagOf(hash);
  std::size_t n = slots_.size();
  std::size_t i = Home(hash, n);
  for (; slots_[i] != 0; i = Next(i, n)) {
    if ((slots_[i] & tagMask_) != tag) continue;
    auto id = static_cast<KeyId>((slots_[i] & idMask_) - 1);
    if (Holds(id, key)) {
      added = false;
      return id;
    }
  }
  // Room for the new key first: what can fail comes before the key is half added (a key the
  // slots do not lead to).
  if (keys_.size() == keys_.capacity()) keys_.reserve(keys_.size() + keys_.size() / 2 + 8);
  if (arena_.capacity() - arena_.size() <= key.size())
    arena_.Reserve(std::max(arena_.size() + key.size() + 1, arena_.capacity() + arena_.capacity() / 2));
  auto id = static_cast<KeyId>(keys_.size());
  // The key's length (at most kMaxKeyLength, below 256), then its bytes, copied without a call.
  const std::size_t at = arena_.size();
  keys_.push_back(static_cast<std::uint32_t>(at));
  arena_.Resize(at + 1 + key.size());
  arena_.data()[at] = static_cast<char>(static_cast<unsigned char>(key.size()));
  CopyShort(arena_.data() + at + 1, key.data(), key.size());
  slots_[i] = tag | (id + 1);
  added = true;
  return id;
}

const std::vector<KeyId>& KeyIndex::Sorted() {
  auto less = [this](KeyId a, KeyId b) { return KeyLess(KeyOf(a), KeyOf(b)); };
  if (sorted_.size() < keys_.size()) {
    // The keys added since the last call, in the order of their ids: a file's keys come sorted,
    // and then so does the list, with no sort.
    sorted_.reserve(keys_.size());
    for (auto id = static_cast<KeyId>(sorted_.size()); id < keys_.size(); ++id) {
      if (sortedValid_ && !sorted_.empty() && !less(sorted_.back(), id)) sortedValid_ = false;
      sorted_.push_back(id);
    }
  }
  if (!sortedValid_) {
    // The list is mostly a few ascending runs (the list as sorted before, then the keys of a file
    // or of the calls since): merging them costs a pass each, where a sort of the whole would pay
    // for every key again, worst of all when keys that sort first come last.
    constexpr std::size_t kMergedRuns = 8;
    std::array<std::size_t, kMergedRuns + 1> runs{};  // where each run starts, then the end
    std::size_t count = 1;
    for (std::size_t i = 1; i < sorted_.size() && count <= kMergedRuns; ++i)
      if (less(sorted_[i], sorted_[i - 1])) {
        if (count < kMergedRuns) runs[count] = i;
        ++count;
      }
    if (count > kMergedRuns) {
      std::sort(sorted_.begin(), sorted_.end(), less);
    } else {
      runs[count] = sorted_.size();
      for (std::size_t width = 1; width < count; width *= 2)
        for (std::size_t first = 0; first + width < count; first += 2 * width) {
          const std::size_t last = std::min(first + 2 * width, count);
          std::inplace_merge(sorted_.begin() + static_cast<std::ptrdiff_t>(runs[first]),
                             sorted_.begin() + static_cast<std::ptrdiff_t>(runs[first + width]),
                             sorted_.begin() + static_cast<std::ptrdiff_t>(runs[last]), less);
        }
    }
    sortedValid_ = true;
  }
  return sorted_;
}

std::string KeyIndex::Problem() const {
  std::size_t used = 0;
  for (Slot slot : slots_) used += slot != 0;
  if (used != keys_.size())
    return std::to_string(used) + " index slots in use for " + std::to_string(keys_.size()) + " keys";
  if (!keys_.empty() && keys_.size() * 2 > slots_.size()) return "the key index is more than half full";
  for (KeyId id = 0; id < keys_.size(); ++id) {
    std::string_view key = KeyOf(id);
    if (Find(key, HashKey(key)) != id) return "the key '" + std::string(key) + "' is not found at its own id";
  }
  // The list holds the keys up to the last call of Sorted, those of the lowest ids.
  if (sorted_.size() > keys_.size())
    return "the sorted list holds " + std::to_string(sorted_.size()) + " ids for " + std::to_string(keys_.size()) +
           " keys";
  std::vector<bool> listed(sorted_.size(), false);
  for (KeyId id : sorted_) {
    if (id >= sorted_.size() || listed[id]) return "the sorted list holds an id twice or one it has not reached";
    listed[id] = true;
  }
  if (sortedValid_)
    for (std::size_t i = 1; i < sorted_.size(); ++i)
      if (!(KeyOf(sorted_[i - 1]) < KeyOf(sorted_[i]))) return "the sorted list is out of order";
  return {};
}

}  // namespace zel::settings
