// The repository's values in memory: every key any layer holds, the user's layer, the admin
// layers' entries, the built-in defaults that modules give keys without a value, the resolution of
// a key's value, the rollback point and this process's changes since the user file was last
// loaded or saved. Not synchronised: the repository guards it.
// - A change is a real one only while the key's user entry differs from what the file held when
//   this process last read or wrote it: a key set back (by a write, Rollback, or a reset and a
//   Rollback) is no change, and a merge lets the file decide it.
// - A write of the value the admin layers give a key that has a user entry keeps the written value
//   and marks it as following the administrator: a save drops the user's entry while the admin
//   layers (as they are at that save) still give that value, and keeps it when they no longer do.
// - Defaults are a layer of their own below the admin layers; they are never part of the user's
//   layer and never saved.
// - A value read from the file by a merge is part of the committed state: Rollback never undoes it.
// Lean by design (a repository may hold 100,000 keys): keys live in their index (settings_key_index.h),
// records in one vector; a key, once known, keeps its id for the store's life.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings_big_array.h"
#include "settings_key_index.h"
#include "settings_text_splice.h"
#include "settings_value.h"

namespace zel::settings {

enum class Origin { None, Default, Admin, User };

struct AdminEntry {
  int layer;  // 0 = most authoritative folder
  int line;
  bool locked;
  Value value;
};

enum class WriteResult { Changed, Unchanged, Locked };

// The layers as the repository numbers them: admin layers from 0, most authoritative first.
inline constexpr int kUserLayer = -1;
inline constexpr int kNoLayer = -3;

// Where a key's value comes from, as readers get it: the one answer that every question about it
// takes (the public provenance and information record, the refresh's changes, the tool).
struct Provenance {
  const Value* value = nullptr;  // what readers get; null: no value
  Origin origin = Origin::None;
  bool locked = false;                // the most authoritative lock decides
  int layer = kNoLayer;               // the layer whose entry decides (kNoLayer: a default, or none)
  std::uint32_t line = 0;             // that entry's line (0: set in this process, or no layer decides)
  const AdminEntry* admin = nullptr;  // what the admin layers give: their lock, else their least
                                      // authoritative value, whoever decides; null when none
};

// A key's entry in the user file, or its absence.
struct FileEntry {
  bool present = false;
  Value value;
  bool operator==(const FileEntry& other) const noexcept {
    return present == other.present && (!present || value == other.value);
  }
};

// A key this process changed that a merge found changed in the file too since this process last
// read it; this process's value is kept.
struct Conflict {
  KeyId id;
  FileEntry mine;
  FileEntry theirs;
};

class SettingsStore {
 public:
  KeyId Find(std::string_view key) const noexcept;
  KeyId Find(std::string_view key, std::uint64_t hash) const noexcept;  // hash = HashKey(key)
  KeyId FindOrAdd(std::string_view key);                                // key must be valid
  // For a loader adding many keys: hash is HashKey(key), computed a few keys ahead so that
  // PrefetchSlot(hash) brings the key's slot in while the keys before it are added. added is
  // true when the key was not known.
  KeyId FindOrAdd(std::string_view key, std::uint64_t hash, bool& added);
  void PrefetchSlot(std::uint64_t hash) const noexcept { index_.PrefetchSlot(hash); }
  std::string_view KeyOf(KeyId id) const noexcept { return index_.KeyOf(id); }
  std::size_t KeyCount() const noexcept { return records_.size(); }
  // Room for that many keys in all and that many more key bytes; grows at least geometrically.
  void Reserve(std::size_t keys, std::size_t moreKeyBytes);
  // Where a load allocates the lists of the values it reads (LoadUserValue): freed with the store.
  ValueArena& LoadArena() noexcept { return loadArena_; }
  // How many keys in all the store holds before it must grow.
  std::size_t Room() const noexcept { return std::min(records_.capacity(), index_.Room()); }

  // Resolution: the lock, else the user's value, else the admin layers' value, else the default;
  // null when none.
  const Value* Resolve(KeyId id, Origin* origin = nullptr) const noexcept;
  Provenance ProvenanceOf(KeyId id) const noexcept;
  const AdminEntry* LockingEntry(KeyId id) const noexcept;               // most authoritative lock
  const AdminEntry* AdminValueEntry(KeyId id) const noexcept;            // locking entry, else least authoritative
  const std::vector<AdminEntry>* AdminEntries(KeyId id) const noexcept;  // most authoritative first; null when none
  // The user's entry as the next save writes it: null when there is none, or when it follows the
  // admin layers' value.
  const Value* UserValue(KeyId id) const noexcept;
  std::uint32_t UserLine(KeyId id) const noexcept;

  // Loading. AddAdminEntry keeps each key's entries in the order of their layers.
  void AddAdminEntry(KeyId id, AdminEntry entry);
  // Replaces every entry of that admin layer with entries (keys in any order, one entry each),
  // when its file was read again; keys whose resolved state changed are noted as merged.
  void ReplaceAdminLayer(int layer, std::vector<std::pair<std::string, AdminEntry>>&& entries);
  void LoadUserValue(KeyId id, Value&& value, std::uint32_t line);  // not a change
  // Drops every user value read so far (a load that must start again); there are no changes yet.
  void ClearLoadedUserValues();

  // Changes made in this process. A weak write only gives a key that resolves to nothing a
  // default, which is never a change and never saved.
  WriteResult Write(KeyId id, Value&& value, bool weak);
  WriteResult RemoveUser(KeyId id);
  // Stores value as the user's own, whatever the admin layers say: for a key a lock holds, the
  // value is kept under the lock (shadowed) and counts again once the lock goes. A change like any
  // other.
  WriteResult KeepUnderLock(KeyId id, Value&& value);
  // Writes that go together (a batch), stored as one: every allocation they need (the rollback
  // and change records, the copies of the values they replace, the defaults' layer records) is
  // made before the first is stored, so that running out of memory throws with nothing changed,
  // and nothing after can fail. Each write is a Write (User, or Default for a weak one) or a
  // KeepUnderLock (UnderLock); the values are moved out.
  enum class WriteMode : std::uint8_t { User, Default, UnderLock };
  struct PendingWrite {
    KeyId id;
    WriteMode mode;
    Value value;
  };
  void WriteTogether(std::vector<PendingWrite>& writes);
  void ResetToAdminValues();
  void Commit();
  void Rollback();

  // Saving: whether some key differs from what the file held when this process last read or
  // wrote it (a key set back is no change, even before DropUnchanged forgets it).
  bool HasChanges() const noexcept;
  // Forgets the changes that are none any more (keys back at their file entry).
  void DropUnchanged();
  // Takes in what the file holds now (written by other processes too): keys this process did not
  // change follow the file; a change of this process stays, and where the file changed that key
  // too since this process last read it, the merge reports a conflict.
  class DiskMerge {
   public:
    explicit DiskMerge(SettingsStore& store);
    DiskMerge(const DiskMerge&) = delete;
    DiskMerge& operator=(const DiskMerge&) = delete;
    // A merge that memory cut short leaves the entries it applied, each a state the file gave.
    ~DiskMerge();
    void Entry(KeyId id, Value&& value, std::uint32_t line);  // id from FindOrAdd
    // Keys the file no longer has follow it too. Returns the conflicts found.
    std::vector<Conflict> Finish();

   private:
    void Arrived(KeyId id, FileEntry&& entry, std::uint32_t line);
    SettingsStore& store_;
    bool finished_ = false;
    std::vector<std::int32_t> changeOf_;  // by key id: index in changes_, or -1
    std::vector<std::int32_t> undoOf_;    // by key id: index in undo_, or -1
    std::vector<Conflict> conflicts_;
  };
  // Every key whose resolved value, origin or lock changed through a merge or an admin layer
  // read again, in the order found, with the source of the change (an admin layer, or -1 for
  // the user file); the caller takes them (for change events) and the list starts again.
  struct MergedKey {
    KeyId id;
    int source;
  };
  std::vector<MergedKey> TakeMergedKeys();
  static constexpr int kUserSource = -1;
  // The user's layer as the file's text, keys sorted.
  std::string UserLayerText();
  // The same text made from file, the text this store last wrote (sorted, one line per key, and
  // every key this process did not change since holds what its line says): unchanged lines are
  // kept (runs of file, which must outlive the result), only the changed keys are formatted.
  PieceText SplicedUserLayerText(std::string_view file);
  // What a save writes of this process's changes, taken with its text; after the save replaced
  // the file, MarkSaved makes those the keys' file entries: keys changed again meanwhile stay
  // changes, and so do keys that calls made meanwhile set back to the file as it was before.
  struct SaveSnapshot {
    std::vector<std::pair<KeyId, FileEntry>> written;
  };
  SaveSnapshot Snapshot() const;
  void MarkSaved(const SaveSnapshot& snapshot);
  // After the user file went away from outside: every user value is a change, so that the next
  // save writes the whole layer back.
  void MarkAllUserValuesChanged();

  // Every key any layer holds, sorted.
  std::vector<KeyId> SortedKeys();

  // Why the store is not one its calls can leave ("" when it is): a key's flags against the
  // lists they stand for (dirty: in the changes, once; in undo: in the rollback list, once;
  // merged: in the merged keys, once; no key seen outside a merge), its user value and admin
  // entries against their flags, and the key index. Costs a pass over every key: for tests, and
  // for AssertInvariants.
  std::string CheckInvariants() const;
  // In a build with assertions (no NDEBUG), after the calls that change many keys at once: aborts
  // naming the broken invariant. Nothing in other builds.
  void AssertInvariants() const noexcept {
#ifndef NDEBUG
    AbortIfBroken();
#endif
  }

 private:
  enum Flags : std::uint8_t {
    kHasUser = 1,
    kDirty = 2,          // in changes_
    kFollowsAdmin = 4,   // the user's value was written as the admin layers' value
    kInUndo = 8,         // in undo_
    kSeen = 16,          // seen by the running merge
    kAdminEntries = 32,  // some admin layer holds the key
    kMergedKey = 64,     // in merged_
  };
  // 24 bytes: the layer index and the flags share a word.
  struct Record {
    Value user;
    std::uint32_t userLine = 0;
    std::int32_t layers : 24 = -1;  // index in layers_, -1 when no admin layer nor default has the key
    std::uint32_t flags : 8 = 0;
  };
  static_assert(sizeof(Record) == 24, "a record per key: kept small");
  // How many keys may have a layer record (admin entries or a default): what Record::layers holds.
  static constexpr std::size_t kMaxLayerRecords = std::size_t{1} << 23;
  struct LayerInfo {
    std::vector<AdminEntry> entries;
    int lockEntry = -1;
    bool hasDefault = false;
    Value defaultValue;
  };
  struct UndoEntry {
    KeyId id;
    bool hadUser;
    bool followed;
    Value value;
  };
  struct Change {
    KeyId id;
    FileEntry file;  // the key's entry in the file as this process last read or wrote it
  };

  // The copies of a key's user value that its first change keeps: for the rollback point and
  // for its entry in the file. Made before the change, so that the change itself allocates
  // nothing but its records' room.
  struct ChangeCopies {
    Value undo;
    Value file;
  };
  ChangeCopies CopiesFor(KeyId id) const;
  // prepared: the key's copies made beforehand (by a batch), else made here.
  WriteResult WriteSlow(KeyId id, Value&& value, bool weak, ChangeCopies* prepared = nullptr);
  WriteResult KeepUnderLock(KeyId id, Value&& value, ChangeCopies* prepared);
  LayerInfo& LayersOf(KeyId id);
  void RefreshLayerFlags(KeyId id) noexcept;
  FileEntry EffectiveEntry(KeyId id) const;
  bool SameAsFile(KeyId id, const FileEntry& file) const noexcept;
  void SetUser(KeyId id, Value&& value, bool follows);
  void DropUser(KeyId id);
  // Call before changing a key's user entry: remembers the rollback point and the file entry.
  void BeforeChange(KeyId id, ChangeCopies* prepared = nullptr);
  // Remembers the file entry of a key that is no change yet; user is its user value (moved in
  // by a caller that replaces it anyway, else a copy).
  void NoteChange(KeyId id, Value&& user);
  void Settle(KeyId id);  // the key is no change any more: its record says what the file says
  void NoteMerged(KeyId id, int source);
  // What readers see of a key: its value, where it comes from, whether it is locked.
  struct Resolved {
    bool present = false;
    Value value;
    Origin origin = Origin::None;
    bool locked = false;
    bool operator==(const Resolved&) const = default;
  };
  Resolved ResolvedState(KeyId id) const;
  bool StillResolves(KeyId id, const Resolved& before) const noexcept;  // what readers see is before
  void AbortIfBroken() const noexcept;

  // First, so that it goes last: the values of every member may hold lists of it.
  ValueArena loadArena_;
  KeyIndex index_;
  std::vector<Record, BigArrayAllocator<Record>> records_;  // by key id
  std::vector<LayerInfo> layers_;
  std::vector<UndoEntry> undo_;
  std::vector<Change> changes_;
  std::vector<MergedKey> merged_;
};

[[gnu::always_inline]] inline KeyId SettingsStore::Find(std::string_view key) const noexcept {
  return index_.Find(key, HashKey(key));
}

[[gnu::always_inline]] inline KeyId SettingsStore::Find(std::string_view key, std::uint64_t hash) const noexcept {
  return index_.Find(key, hash);
}

[[gnu::always_inline]] inline const Value* SettingsStore::Resolve(KeyId id, Origin* origin) const noexcept {
  const Record& r = records_[id];
  const LayerInfo* layers = r.layers >= 0 ? &layers_[static_cast<std::size_t>(r.layers)] : nullptr;
  Origin from = Origin::None;
  const Value* value = nullptr;
  if (layers && layers->lockEntry >= 0) {
    from = Origin::Admin;
    value = &layers->entries[static_cast<std::size_t>(layers->lockEntry)].value;
  } else if (r.flags & kHasUser) {
    from = Origin::User;
    value = &r.user;
    // A value written as the administrator's, while the admin layers still give it, is theirs.
    if ((r.flags & kFollowsAdmin) && layers && !layers->entries.empty() && layers->entries.back().value == r.user) {
      from = Origin::Admin;
      value = &layers->entries.back().value;
    }
  } else if (layers) {
    if (!layers->entries.empty()) {
      from = Origin::Admin;
      value = &layers->entries.back().value;
    } else if (layers->hasDefault) {
      from = Origin::Default;
      value = &layers->defaultValue;
    }
  }
  if (origin) *origin = from;
  return value;
}

// Inline: a load stores every key's value.
inline void SettingsStore::LoadUserValue(KeyId id, Value&& value, std::uint32_t line) {
  Record& r = records_[id];
  r.user = std::move(value);
  r.flags |= kHasUser;
  r.userLine = line;
}

inline const AdminEntry* SettingsStore::LockingEntry(KeyId id) const noexcept {
  const Record& r = records_[id];
  if (r.layers < 0) return nullptr;
  const LayerInfo& layers = layers_[static_cast<std::size_t>(r.layers)];
  return layers.lockEntry >= 0 ? &layers.entries[static_cast<std::size_t>(layers.lockEntry)] : nullptr;
}

// Inline for the usual call of a setter: a key no admin layer holds, set again since the last
// commit and save, to another single number. Everything else takes the general path.
inline WriteResult SettingsStore::Write(KeyId id, Value&& value, bool weak) {
  Record& r = records_[id];
  constexpr std::uint8_t kPending = kHasUser | kDirty | kInUndo;
  if (!weak && (r.flags & (kPending | kFollowsAdmin | kAdminEntries)) == kPending && r.user.IsSingleNumber() &&
      value.IsSingleNumber()) {
    if (r.user.SameSingleNumber(value)) return WriteResult::Unchanged;
    r.user.ReplaceSingleNumber(value);
    r.userLine = 0;
    return WriteResult::Changed;
  }
  return WriteSlow(id, std::move(value), weak);
}

}  // namespace zel::settings
