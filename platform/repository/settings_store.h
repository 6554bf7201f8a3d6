// The repository's values in memory: every key any layer holds, the user's layer, the admin
// layers' entries, the resolution of a key's value, the rollback point and the keys changed
// since the file was last loaded or saved. Not synchronised: the repository guards it.
// Lean by design (a repository may hold 100,000 keys): keys live in one arena, records in one
// vector, the index is open addressing; a key, once known, keeps its id for the store's life.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ZELSettingKey.h"
#include "settings_value.h"

namespace zel::settings {

using KeyId = std::uint32_t;
inline constexpr KeyId kNoKey = 0xFFFFFFFFu;

enum class Origin { None, Admin, User };

struct AdminEntry {
  int layer;  // 0 = most authoritative folder
  int line;
  bool locked;
  Value value;
};

enum class WriteResult { Changed, Unchanged, Locked };

class SettingsStore {
 public:
  KeyId Find(std::string_view key) const noexcept;
  KeyId Find(std::string_view key, std::uint64_t hash) const noexcept;  // hash = HashKey(key)
  KeyId FindOrAdd(std::string_view key);                                // key must be valid
  // For a loader adding many keys: hash is HashKey(key), computed a few keys ahead so that
  // PrefetchSlot(hash) brings the key's slot in while the keys before it are added. added is
  // true when the key was not known.
  KeyId FindOrAdd(std::string_view key, std::uint64_t hash, bool& added);
  void PrefetchSlot(std::uint64_t hash) const noexcept;
  std::string_view KeyOf(KeyId id) const noexcept;
  std::size_t KeyCount() const noexcept { return records_.size(); }
  void Reserve(std::size_t keys, std::size_t keyBytes);

  // Resolution: the lock, else the user's value, else the admin layers' value; null when none.
  const Value* Resolve(KeyId id, Origin* origin = nullptr) const noexcept;
  const AdminEntry* LockingEntry(KeyId id) const noexcept;               // most authoritative lock
  const AdminEntry* AdminValueEntry(KeyId id) const noexcept;            // locking entry, else least authoritative
  const std::vector<AdminEntry>* AdminEntries(KeyId id) const noexcept;  // most authoritative first
  const Value* UserValue(KeyId id) const noexcept;
  std::uint32_t UserLine(KeyId id) const noexcept;

  // Loading. Entries of one admin layer come in after those of more authoritative layers.
  void AddAdminEntry(KeyId id, AdminEntry entry);
  void LoadUserValue(KeyId id, Value&& value, std::uint32_t line);  // not a change

  // Changes made in this process. A weak write only gives a key with no value in the user's
  // file a default: a save never lets it override a value another process saved.
  WriteResult Write(KeyId id, Value&& value, bool weak);
  WriteResult RemoveUser(KeyId id);
  void ResetToAdminValues();
  void Commit();
  void Rollback();

  // Saving: the keys changed since the last load or save, and their change generation.
  bool HasChanges() const noexcept { return !dirty_.empty(); }
  std::uint64_t Generation() const noexcept { return generation_; }
  // Takes in what the file holds now (written by other processes too): keys this process did not
  // change follow the file; weak changes give way to a value the file has.
  class DiskMerge {
   public:
    explicit DiskMerge(SettingsStore& store) : store_(store) {}
    void Entry(std::string_view key, Value&& value, std::uint32_t line);
    void Finish();  // keys this process did not change and the file no longer has are dropped
   private:
    SettingsStore& store_;
    std::vector<KeyId> seen_;
  };
  // The user's layer as the file's text, keys sorted.
  std::string UserLayerText();
  // The same text made from file, the text this store last wrote (sorted, one line per key, and
  // every key this process did not change since holds what its line says): unchanged lines are
  // copied, only the changed keys are formatted.
  std::string SplicedUserLayerText(std::string_view file);
  // After a successful save of the text made at generation: those changes are no longer pending.
  void MarkSaved(std::uint64_t generation);

  // Every key any layer holds, sorted.
  std::vector<KeyId> SortedKeys();
  std::size_t MemoryBytes() const noexcept;

 private:
  enum Flags : std::uint8_t { kHasUser = 1, kDirty = 2, kWeak = 4, kInUndo = 8, kSeen = 16 };
  struct Record {
    std::uint32_t keyOffset;
    std::uint16_t keyLength;
    std::uint8_t flags;
    std::int32_t admin;  // index in admins_, -1 when no admin layer has the key
    std::uint32_t userLine;
    std::uint64_t changeGeneration;
    Value user;
  };
  struct AdminInfo {
    std::vector<AdminEntry> entries;
    int lockEntry = -1;
  };
  struct UndoEntry {
    KeyId id;
    bool hadUser;
    Value value;
  };

  WriteResult WriteSlow(KeyId id, Value&& value, bool weak);
  void Grow();
  void SetUser(KeyId id, Value&& value);
  void DropUser(KeyId id);
  void RememberForRollback(KeyId id);
  void MarkChanged(KeyId id, bool weak);
  void SortKeys();

  std::string arena_;
  std::vector<Record> records_;
  std::vector<std::uint64_t> slots_;  // (hash high 32 bits << 32) | (id + 1); 0 = empty
  std::vector<AdminInfo> admins_;
  std::vector<UndoEntry> undo_;
  std::vector<KeyId> dirty_;
  std::vector<KeyId> sorted_;
  bool sortedValid_ = true;
  std::uint64_t generation_ = 0;
};

namespace detail {
using zel::key_hash::Load4;
using zel::key_hash::Load8;
using zel::key_hash::Mix;
}  // namespace detail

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

// The hash that prepared keys (ZELSettingKey) carry. Inline: every getter of the application
// hashes its key.
[[gnu::always_inline]] inline std::uint64_t HashKey(std::string_view key) noexcept { return key_hash::Hash(key); }

[[gnu::always_inline]] inline KeyId SettingsStore::Find(std::string_view key) const noexcept {
  return Find(key, HashKey(key));
}

[[gnu::always_inline]] inline KeyId SettingsStore::Find(std::string_view key, std::uint64_t hash) const noexcept {
  if (slots_.empty()) return kNoKey;
  std::uint64_t tag = hash >> 32;
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint64_t slot = slots_[i];
    if (slot == 0) return kNoKey;
    if ((slot >> 32) == tag) {
      auto id = static_cast<KeyId>((slot & 0xFFFFFFFFu) - 1);
      const Record& r = records_[id];
      if (r.keyLength == key.size() && SameKey(arena_.data() + r.keyOffset, key.data(), key.size())) return id;
    }
  }
}

[[gnu::always_inline]] inline const Value* SettingsStore::Resolve(KeyId id, Origin* origin) const noexcept {
  const Record& r = records_[id];
  const AdminInfo* admin = r.admin >= 0 ? &admins_[static_cast<std::size_t>(r.admin)] : nullptr;
  Origin from = Origin::None;
  const Value* value = nullptr;
  if (admin && admin->lockEntry >= 0) {
    from = Origin::Admin;
    value = &admin->entries[static_cast<std::size_t>(admin->lockEntry)].value;
  } else if (r.flags & kHasUser) {
    from = Origin::User;
    value = &r.user;
  } else if (admin) {
    from = Origin::Admin;
    value = &admin->entries.back().value;
  }
  if (origin) *origin = from;
  return value;
}

inline const AdminEntry* SettingsStore::LockingEntry(KeyId id) const noexcept {
  const Record& r = records_[id];
  if (r.admin < 0) return nullptr;
  const AdminInfo& admin = admins_[static_cast<std::size_t>(r.admin)];
  return admin.lockEntry >= 0 ? &admin.entries[static_cast<std::size_t>(admin.lockEntry)] : nullptr;
}

// Inline for the usual call of a setter: a key no admin layer holds, set again since the last
// commit and save, to another single number. Everything else takes the general path.
inline WriteResult SettingsStore::Write(KeyId id, Value&& value, bool weak) {
  Record& r = records_[id];
  constexpr std::uint8_t kPending = kHasUser | kDirty | kInUndo;
  if (r.admin < 0 && !weak && (r.flags & (kPending | kWeak)) == kPending && r.user.IsSingleNumber() &&
      value.IsSingleNumber()) {
    if (r.user.SameSingleNumber(value)) return WriteResult::Unchanged;
    r.user.ReplaceSingleNumber(value);
    r.userLine = 0;
    r.changeGeneration = ++generation_;
    return WriteResult::Changed;
  }
  return WriteSlow(id, std::move(value), weak);
}

}  // namespace zel::settings
