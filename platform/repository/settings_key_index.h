// The keys a store knows, each with a dense id for the index's life: their bytes in one arena,
// found through open addressing (4-byte slots of the id and, in the bits the ids leave, a tag of
// the hash's high half; at a load factor of at most one half), and listed sorted by key on demand.
// Lean by design: a repository may hold 100,000 keys. Not synchronised: the store's owner guards it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ZELSettingKey.h"
#include "settings_big_array.h"
#include "settings_byte_buffer.h"
#include "settings_short_copy.h"

namespace zel::settings {

using KeyId = std::uint32_t;
inline constexpr KeyId kNoKey = 0xFFFFFFFFu;

namespace detail {
using zel::key_hash::Load4;
using zel::key_hash::Load8;
using zel::key_hash::Mix;
}  // namespace detail

// The hash that prepared keys (ZELSettingKey) carry. Inline: every getter of the application
// hashes its key.
[[gnu::always_inline]] inline std::uint64_t HashKey(std::string_view key) noexcept { return key_hash::Hash(key); }

// Keys are short: compare them a word at a time, the last word overlapping the one before.
[[gnu::always_inline]] inline bool SameKey(const char* a, const char* b, std::size_t n) noexcept {
  using detail::Load4;
  using detail::Load8;
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 < n; i += 8)
      if (Load8(a + i) != Load8(b + i)) return false;
    return Load8(a + n - 8) == Load8(b + n - 8);
  }
  if (n >= 4) return Load4(a) == Load4(b) && Load4(a + n - 4) == Load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

class KeyIndex {
 public:
  // hash = HashKey(key); kNoKey when the key is not known.
  KeyId Find(std::string_view key, std::uint64_t hash) const noexcept;
  // The key's id; added is true when it was not known. key must be valid. Throws std::bad_alloc
  // when memory runs out, before anything is added.
  KeyId FindOrAdd(std::string_view key, std::uint64_t hash, bool& added);
  // Brings the slot of hash into the cache, for a loader finding many keys a few ahead. Without a
  // branch, which the compiler may take as leave to drop the prefetch; the address is reckoned
  // as a number (a prefetch never faults, and an index without slots points nowhere).
  void PrefetchSlot(std::uint64_t hash) const noexcept {
    auto base = reinterpret_cast<std::uintptr_t>(slots_.data());
    __builtin_prefetch(reinterpret_cast<const void*>(base + Home(hash, slots_.size()) * sizeof(Slot)));
  }
  std::string_view KeyOf(KeyId id) const noexcept {
    const char* at = arena_.data() + keys_[id];
    return {at + 1, static_cast<unsigned char>(*at)};
  }
  std::size_t Count() const noexcept { return keys_.size(); }
  // Room for that many keys in all and that many more key bytes; grows at least geometrically.
  void Reserve(std::size_t keys, std::size_t moreKeyBytes);
  // How many keys in all the index holds before it must grow (its slots at most half full).
  std::size_t Room() const noexcept { return std::min(keys_.capacity(), slots_.size() / 2); }
  // Every id, sorted by key (bytes unsigned). Made at the first call and brought up to date at
  // each later one, so that a load adds keys without it. Throws std::bad_alloc when memory runs
  // out, with the index as it was.
  const std::vector<KeyId>& Sorted();

  // Why the index is not one its calls can leave ("" when it is): every key found at its own id
  // through its slot, no slot for a key it does not hold, the sorted list a permutation of the ids.
  std::string Problem() const;

 private:
  // Whether the key of id is key: its length first, from the same line of memory as its bytes.
  [[gnu::always_inline]] bool Holds(KeyId id, std::string_view key) const noexcept {
    const char* at = arena_.data() + keys_[id];
    return static_cast<unsigned char>(*at) == key.size() && SameKey(at + 1, key.data(), key.size());
  }
  // A slot: 0 when empty, else the tag | (id + 1): the tag is the bits of the hash's high half
  // above those that the ids take. A table of n slots holds ids below n / 2, so the ids' bits
  // follow its size: the fewer the keys, the longer the tag, and a tag that differs spares a look
  // at the key's bytes.
  using Slot = std::uint32_t;
  Slot TagOf(std::uint64_t hash) const noexcept { return static_cast<Slot>(hash >> 32) & tagMask_; }
  void Rehash(std::size_t slots);
  static std::size_t SlotsFor(std::size_t wanted) noexcept;  // at least wanted
  // The slot where the probe for hash starts: the hash's low half scaled to the number of slots,
  // so that the slots are as many as the keys need, not a power of two (a load touches them all).
  static std::size_t Home(std::uint64_t hash, std::size_t slots) noexcept {
    return static_cast<std::size_t>(((hash & 0xFFFFFFFFu) * slots) >> 32);
  }
  static std::size_t Next(std::size_t i, std::size_t slots) noexcept { return i + 1 == slots ? 0 : i + 1; }

  io::ByteBuffer arena_;             // each key as its length in one byte, then its bytes
  std::vector<std::uint32_t> keys_;  // by id: where the key starts in arena_
  std::vector<Slot, BigArrayAllocator<Slot>> slots_;
  Slot idMask_ = ~Slot{0};     // the bits of a slot that hold id + 1
  Slot tagMask_ = 0;           // the others, ~idMask_: kept, so that a lookup takes one AND
  std::vector<KeyId> sorted_;  // the ids up to the last call of Sorted; in key order while sortedValid_
  bool sortedValid_ = true;
};

[[gnu::always_inline]] inline KeyId KeyIndex::Find(std::string_view key, std::uint64_t hash) const noexcept {
  if (slots_.empty()) return kNoKey;
  const Slot tag = TagOf(hash);
  std::size_t n = slots_.size();
  for (std::size_t i = Home(hash, n);; i = Next(i, n)) {
    Slot slot = slots_[i];
    if (slot == 0) return kNoKey;
    if ((slot & tagMask_) == tag) {
      auto id = static_cast<KeyId>((slot & idMask_) - 1);
      if (Holds(id, key)) return id;
    }
  }
}

}  // namespace zel::settings
