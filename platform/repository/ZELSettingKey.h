// A settings key prepared once: its name, its length and its hash. Code that reads and writes
// the same keys again and again (a controller's getters and setters) makes one per key, at
// compile time for a literal, and hands it to ZELSettingRepository instead of the bare name:
// the repository then neither measures nor hashes the name on every call.
// - The name must be non-null, NUL-terminated and outlive the key (a literal, or text the
//   caller keeps).
// - The hash is computed here, inline, and the repository looks keys up by it: it is part of
//   the library's interface, so a different hash means a new library version.
#pragma once

// The CMake targets and the pkg-config files ask for C++20; a consumer that overrides them is told.
#if __cplusplus < 202002L
#error "ZELSettingKey.h needs C++20 or later: compile with -std=c++20 (or a later standard)"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace zel::key_hash {

// A load of 8 or 4 bytes in the machine's order, also when the compiler evaluates it.
template <class Word>
constexpr std::uint64_t Load(const char* p) noexcept {
  if (std::is_constant_evaluated()) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i) {
      std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (sizeof(Word) - 1 - i);
      w |= std::uint64_t{static_cast<unsigned char>(p[i])} << shift;
    }
    return w;
  }
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
constexpr std::uint64_t Load8(const char* p) noexcept { return Load<std::uint64_t>(p); }
constexpr std::uint64_t Load4(const char* p) noexcept { return Load<std::uint32_t>(p); }

constexpr std::uint64_t Mix(std::uint64_t h, std::uint64_t w) noexcept {
  h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

// A word at a time with a multiply-xorshift mix, the last word overlapping the one before:
// keys are short, so this costs a few multiplications and no loop over bytes.
[[gnu::always_inline]] constexpr std::uint64_t Hash(std::string_view key) noexcept {
  const char* p = key.data();
  std::size_t n = key.size();
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) h = Mix(h, Load8(p + i));
    h = Mix(h, Load8(p + n - 8));
  } else if (n >= 4) {
    h = Mix(h, Load4(p) | (Load4(p + n - 4) << 32));
  } else if (n > 0) {
    std::uint64_t w = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
                      (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    h = Mix(h, w);
  }
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}

}  // namespace zel::key_hash

class ZELSettingKey {
 public:
  [[gnu::always_inline]] constexpr explicit ZELSettingKey(const char* name) noexcept
      : name_(name), length_(std::char_traits<char>::length(name)), hash_(zel::key_hash::Hash({name, length_})) {}

  constexpr const char* Name() const noexcept { return name_; }
  constexpr std::string_view View() const noexcept { return {name_, length_}; }
  constexpr std::uint64_t Hash() const noexcept { return hash_; }

 private:
  const char* name_;
  std::size_t length_;
  std::uint64_t hash_;
};
