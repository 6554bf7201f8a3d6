#include "settings_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "settings_file_format.h"
#include "settings_text_splice.h"

namespace zel::settings {

void SettingsStore::Reserve(std::size_t keys, std::size_t moreKeyBytes) {
  if (keys > records_.capacity()) records_.reserve(std::max(keys, records_.capacity() + records_.capacity() / 2));
  index_.Reserve(keys, moreKeyBytes);
}

KeyId SettingsStore::FindOrAdd(std::string_view key) {
  bool added;
  return FindOrAdd(key, HashKey(key), added);
}

KeyId SettingsStore::FindOrAdd(std::string_view key, std::uint64_t hash, bool& added) {
  // Room for a new key's record first, so that no key is ever without one; looked up first when
  // that takes memory, so that a known key costs none.
  if (records_.size() == records_.capacity()) {
    KeyId known = index_.Find(key, hash);
    if (known != kNoKey) {
      added = false;
      return known;
    }
    records_.reserve(records_.size() + records_.size() / 2 + 8);
  }
  KeyId id = index_.FindOrAdd(key, hash, added);
  if (!added) return id;
  // Loading writes records one after another into memory not in cache: ask for the lines a few
  // records ahead for writing, so that the stores do not wait for them.
  if (records_.capacity() - records_.size() > 8) __builtin_prefetch(records_.data() + records_.size() + 8, 1);
  records_.emplace_back();
  return id;
}

const AdminEntry* SettingsStore::AdminValueEntry(KeyId id) const noexcept {
  const Record& r = records_[id];
  if (r.layers < 0) return nullptr;
  const LayerInfo& layers = layers_[static_cast<std::size_t>(r.layers)];
  if (layers.lockEntry >= 0) return &layers.entries[static_cast<std::size_t>(layers.lockEntry)];
  return layers.entries.empty() ? nullptr : &layers.entries.back();
}

Provenance SettingsStore::ProvenanceOf(KeyId id) const noexcept {
  Provenance p;
  p.value = Resolve(id, &p.origin);
  p.admin = AdminValueEntry(id);
  p.locked = p.admin && p.admin->locked;  // a lock always decides (Resolve)
  if (p.origin == Origin::Admin && p.admin) {
    // The lock, else the least authoritative value: the entry Resolve took.
    p.layer = p.admin->layer;
    p.line = static_cast<std::uint32_t>(p.admin->line);
  } else if (p.origin == Origin::User) {
    p.layer = kUserLayer;
    p.line = records_[id].userLine;
  }
  return p;
}

const std::vector<AdminEntry>* SettingsStore::AdminEntries(KeyId id) const noexcept {
  const Record& r = records_[id];
  if (r.layers < 0) return nullptr;
  const LayerInfo& layers = layers_[static_cast<std::size_t>(r.layers)];
  return layers.entries.empty() ? nullptr : &layers.entries;
}

// The user's entry as a save writes it: a value that follows the admin layers is none while
// they still give it.
FileEntry SettingsStore::EffectiveEntry(KeyId id) const {
  const Value* value = UserValue(id);
  return value ? FileEntry{true, *value} : FileEntry{};
}

const Value* SettingsStore::UserValue(KeyId id) const noexcept {
  const Record& r = records_[id];
  if (!(r.flags & kHasUser)) return nullptr;
  if (r.flags & kFollowsAdmin) {
    const AdminEntry* admin = AdminValueEntry(id);
    if (admin && admin->value == r.user) return nullptr;
  }
  return &r.user;
}

bool SettingsStore::SameAsFile(KeyId id, const FileEntry& file) const noexcept {
  const Value* value = UserValue(id);
  return value ? file.present && *value == file.value : !file.present;
}

std::uint32_t SettingsStore::UserLine(KeyId id) const noexcept { return records_[id].userLine; }

SettingsStore::LayerInfo& SettingsStore::LayersOf(KeyId id) {
  Record& r = records_[id];
  if (r.layers < 0) {
    if (layers_.size() >= kMaxLayerRecords) throw std::bad_alloc();
    layers_.emplace_back();
    r.layers = static_cast<std::int32_t>((layers_.size() - 1) & (kMaxLayerRecords - 1));
  }
  return layers_[static_cast<std::size_t>(r.layers)];
}

void SettingsStore::RefreshLayerFlags(KeyId id) noexcept {
  Record& r = records_[id];
  LayerInfo& layers = layers_[static_cast<std::size_t>(r.layers)];
  layers.lockEntry = -1;
  for (std::size_t i = 0; i < layers.entries.size(); ++i)
    if (layers.entries[i].locked) {
      layers.lockEntry = static_cast<int>(i);
      break;
    }
  if (layers.entries.empty())
    r.flags &= static_cast<std::uint8_t>(~kAdminEntries);
  else
    r.flags |= kAdminEntries;
}

void SettingsStore::AddAdminEntry(KeyId id, AdminEntry entry) {
  LayerInfo& layers = LayersOf(id);
  // Layers load in order, most authoritative first; one read again later goes to its place.
  auto at = layers.entries.end();
  while (at != layers.entries.begin() && (at - 1)->layer > entry.layer) --at;
  layers.entries.insert(at, std::move(entry));
  RefreshLayerFlags(id);
}

bool SettingsStore::StillResolves(KeyId id, const Resolved& before) const noexcept {
  Origin origin;
  const Value* value = Resolve(id, &origin);
  return before.present == (value != nullptr) && (!value || *value == before.value) && before.origin == origin &&
         before.locked == (LockingEntry(id) != nullptr);
}

SettingsStore::Resolved SettingsStore::ResolvedState(KeyId id) const {
  Resolved state;
  if (const Value* value = Resolve(id, &state.origin)) {
    state.present = true;
    state.value = *value;
  }
  state.locked = LockingEntry(id) != nullptr;
  return state;
}

void SettingsStore::ReplaceAdminLayer(int layer, std::vector<std::pair<std::string, AdminEntry>>&& entries) {
  std::vector<KeyId> affected;
  for (KeyId id = 0; id < records_.size(); ++id) {
    if (!(records_[id].flags & kAdminEntries)) continue;
    for (const AdminEntry& e : layers_[static_cast<std::size_t>(records_[id].layers)].entries)
      if (e.layer == layer) {
        affected.push_back(id);
        break;
      }
  }
  std::vector<KeyId> incoming;
  incoming.reserve(entries.size());
  for (auto& [key, entry] : entries) incoming.push_back(FindOrAdd(key));
  affected.insert(affected.end(), incoming.begin(), incoming.end());
  std::sort(affected.begin(), affected.end());
  affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
  std::vector<Resolved> before;
  before.reserve(affected.size());
  for (KeyId id : affected) before.push_back(ResolvedState(id));
  // Room for everything first: from the first entry removed on nothing allocates, so that memory
  // running out leaves the layer as it was, and no lock it keeps lapses half way.
  for (KeyId id : incoming) LayersOf(id);
  for (KeyId id : incoming) {
    std::vector<AdminEntry>& list = LayersOf(id).entries;
    list.reserve(list.size() + 1);
  }
  merged_.reserve(merged_.size() + affected.size());
  for (KeyId id : affected) {
    auto& list = LayersOf(id).entries;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const AdminEntry& e) { return e.layer == layer; }),
               list.end());
    RefreshLayerFlags(id);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) AddAdminEntry(incoming[i], std::move(entries[i].second));
  for (std::size_t i = 0; i < affected.size(); ++i)
    if (!StillResolves(affected[i], before[i])) NoteMerged(affected[i], layer);
  AssertInvariants();
}

void SettingsStore::ClearLoadedUserValues() {
  for (Record& r : records_) {
    r.user = Value();
    r.flags &= static_cast<std::uint8_t>(~kHasUser);
    r.userLine = 0;
  }
}

SettingsStore::ChangeCopies SettingsStore::CopiesFor(KeyId id) const {
  const Record& r = records_[id];
  ChangeCopies copies;
  if (!(r.flags & kInUndo) && (r.flags & kHasUser)) copies.undo = r.user;
  if (!(r.flags & kDirty)) copies.file = r.user;
  return copies;
}

void SettingsStore::BeforeChange(KeyId id, ChangeCopies* prepared) {
  ChangeCopies made;
  if (!prepared) {
    made = CopiesFor(id);
    prepared = &made;
  }
  Record& r = records_[id];
  if (!(r.flags & kInUndo)) {
    undo_.push_back(
        UndoEntry{id, (r.flags & kHasUser) != 0, (r.flags & kFollowsAdmin) != 0, std::move(prepared->undo)});
    r.flags |= kInUndo;
  }
  if (!(r.flags & kDirty)) NoteChange(id, std::move(prepared->file));
}

void SettingsStore::NoteChange(KeyId id, Value&& user) {
  Record& r = records_[id];
  if (r.flags & kDirty) return;
  // Not a change yet, so the record says what the file says.
  changes_.push_back(Change{id, (r.flags & kHasUser) ? FileEntry{true, std::move(user)} : FileEntry{}});
  r.flags |= kDirty;
}

void SettingsStore::SetUser(KeyId id, Value&& value, bool follows) {
  Record& r = records_[id];
  r.user = std::move(value);
  r.flags |= kHasUser;
  if (follows)
    r.flags |= kFollowsAdmin;
  else
    r.flags &= static_cast<std::uint8_t>(~kFollowsAdmin);
  r.userLine = 0;
}

void SettingsStore::DropUser(KeyId id) {
  Record& r = records_[id];
  r.user = Value();
  r.flags &= static_cast<std::uint8_t>(~(kHasUser | kFollowsAdmin));
  r.userLine = 0;
}

WriteResult SettingsStore::WriteSlow(KeyId id, Value&& value, bool weak, ChangeCopies* prepared) {
  Record& r = records_[id];
  if (weak) {
    // A default, for a key that resolves to nothing: never a change, never saved.
    if (Resolve(id)) return WriteResult::Unchanged;
    LayerInfo& layers = LayersOf(id);
    layers.hasDefault = true;
    layers.defaultValue = std::move(value);
    return WriteResult::Changed;
  }
  bool follows = false;
  if (const AdminEntry* admin = AdminValueEntry(id)) {
    if (admin->locked) return WriteResult::Locked;
    if (admin->value == value) {
      // Following the administrator: without a user entry there is nothing to change; with one,
      // the save drops it while the admin layers still give this value.
      if (!(r.flags & kHasUser)) return WriteResult::Unchanged;
      follows = true;
    }
  }
  if ((r.flags & kHasUser) && r.user == value && follows == ((r.flags & kFollowsAdmin) != 0))
    return WriteResult::Unchanged;
  BeforeChange(id, prepared);
  SetUser(id, std::move(value), follows);
  return WriteResult::Changed;
}

WriteResult SettingsStore::KeepUnderLock(KeyId id, Value&& value) {
  return KeepUnderLock(id, std::move(value), nullptr);
}

WriteResult SettingsStore::KeepUnderLock(KeyId id, Value&& value, ChangeCopies* prepared) {
  Record& r = records_[id];
  if ((r.flags & kHasUser) && !(r.flags & kFollowsAdmin) && r.user == value) return WriteResult::Unchanged;
  BeforeChange(id, prepared);
  SetUser(id, std::move(value), false);
  return WriteResult::Changed;
}

namespace {

// Room for more elements, growing geometrically: batch after batch must not copy the records.
template <class T>
void ReserveMore(std::vector<T>& records, std::size_t more) {
  if (records.capacity() - records.size() < more) records.reserve(std::max(records.size() + more, records.size() * 2));
}

}  // namespace

void SettingsStore::WriteTogether(std::vector<PendingWrite>& writes) {
  // Everything that allocates first. Room for a record per write, and for a default's layer
  // record per key that has none yet.
  ReserveMore(undo_, writes.size());
  ReserveMore(changes_, writes.size());
  std::size_t newLayers = 0;
  for (const PendingWrite& write : writes)
    newLayers += write.mode == WriteMode::Default && records_[write.id].layers < 0;
  if (layers_.size() + newLayers > kMaxLayerRecords) throw std::bad_alloc();
  ReserveMore(layers_, newLayers);
  // The copies a key's first change keeps, once per key: for the first of its writes, used by
  // whichever of its writes changes it first (the later ones find its records made).
  std::vector<std::uint32_t> order(writes.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return writes[a].id < writes[b].id; });
  std::vector<std::uint32_t> copiesOf(writes.size());
  std::vector<ChangeCopies> copies(writes.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool first = i == 0 || writes[order[i - 1]].id != writes[order[i]].id;
    copiesOf[order[i]] = first ? order[i] : copiesOf[order[i - 1]];
    if (first) copies[order[i]] = CopiesFor(writes[order[i]].id);
  }
  // Then the writes, which allocate nothing now.
  for (std::size_t i = 0; i < writes.size(); ++i) {
    PendingWrite& write = writes[i];
    ChangeCopies* prepared = &copies[copiesOf[i]];
    if (write.mode == WriteMode::UnderLock)
      KeepUnderLock(write.id, std::move(write.value), prepared);
    else
      WriteSlow(write.id, std::move(write.value), write.mode == WriteMode::Default, prepared);
  }
}

WriteResult SettingsStore::RemoveUser(KeyId id) {
  if (!(records_[id].flags & kHasUser)) return WriteResult::Unchanged;
  BeforeChange(id);
  DropUser(id);
  return WriteResult::Changed;
}

void SettingsStore::ResetToAdminValues() {
  for (KeyId id = 0; id < records_.size(); ++id)
    if (records_[id].flags & kHasUser) RemoveUser(id);
  AssertInvariants();
}

void SettingsStore::Commit() {
  for (const UndoEntry& u : undo_) records_[u.id].flags &= static_cast<std::uint8_t>(~kInUndo);
  undo_.clear();
  AssertInvariants();
}

void SettingsStore::Rollback() {
  // The room for every change it notes first: nothing after allocates, so a rollback that runs
  // out of memory changed nothing, and one that starts always ends.
  changes_.reserve(changes_.size() + undo_.size());
  std::vector<UndoEntry> undo;
  undo.swap(undo_);
  for (UndoEntry& u : undo) {
    Record& r = records_[u.id];
    r.flags &= static_cast<std::uint8_t>(~kInUndo);
    bool has = (r.flags & kHasUser) != 0;
    bool differs =
        u.hadUser != has || (u.hadUser && (r.user != u.value || u.followed != ((r.flags & kFollowsAdmin) != 0)));
    if (!differs) continue;
    // The value it replaces goes into the change record, moved: no copy to allocate. The
    // rollback point is here, so the key gets no rollback record again.
    NoteChange(u.id, std::move(r.user));
    if (u.hadUser)
      SetUser(u.id, std::move(u.value), u.followed);
    else
      DropUser(u.id);
  }
  DropUnchanged();
  AssertInvariants();
}

void SettingsStore::Settle(KeyId id) {
  Record& r = records_[id];
  if (r.flags & kFollowsAdmin) {
    if (UserValue(id))
      r.flags &= static_cast<std::uint8_t>(~kFollowsAdmin);
    else
      DropUser(id);
  }
  r.flags &= static_cast<std::uint8_t>(~kDirty);
}

bool SettingsStore::HasChanges() const noexcept {
  return std::any_of(changes_.begin(), changes_.end(), [&](const Change& c) { return !SameAsFile(c.id, c.file); });
}

void SettingsStore::DropUnchanged() {
  auto kept = std::remove_if(changes_.begin(), changes_.end(), [&](const Change& c) {
    if (!SameAsFile(c.id, c.file)) return false;
    Settle(c.id);
    return true;
  });
  changes_.erase(kept, changes_.end());
}

void SettingsStore::NoteMerged(KeyId id, int source) {
  Record& r = records_[id];
  if (r.flags & kMergedKey) return;
  // Listed first: memory that runs out leaves the key unflagged, told by the next merge.
  merged_.push_back(MergedKey{id, source});
  r.flags |= kMergedKey;
}

std::vector<SettingsStore::MergedKey> SettingsStore::TakeMergedKeys() {
  std::vector<MergedKey> keys;
  keys.swap(merged_);
  for (const MergedKey& key : keys) records_[key.id].flags &= static_cast<std::uint8_t>(~kMergedKey);
  return keys;
}

SettingsStore::DiskMerge::DiskMerge(SettingsStore& store) : store_(store) {
  // Changes and rollback entries are found by key while the file's lines come in.
  if (!store_.changes_.empty()) {
    changeOf_.assign(store_.records_.size(), -1);
    for (std::size_t i = 0; i < store_.changes_.size(); ++i)
      changeOf_[store_.changes_[i].id] = static_cast<std::int32_t>(i);
  }
  if (!store_.undo_.empty()) {
    undoOf_.assign(store_.records_.size(), -1);
    for (std::size_t i = 0; i < store_.undo_.size(); ++i) undoOf_[store_.undo_[i].id] = static_cast<std::int32_t>(i);
  }
}

void SettingsStore::DiskMerge::Entry(KeyId id, Value&& value, std::uint32_t line) {
  store_.records_[id].flags |= kSeen;
  Arrived(id, FileEntry{true, std::move(value)}, line);
}

// The file holds entry for id now. Only an entry that differs from what this process last read
// or wrote is another writer's change.
void SettingsStore::DiskMerge::Arrived(KeyId id, FileEntry&& entry, std::uint32_t line) {
  Record& r = store_.records_[id];
  std::int32_t change = id < changeOf_.size() ? changeOf_[id] : -1;
  if (change >= 0) {
    FileEntry& known = store_.changes_[static_cast<std::size_t>(change)].file;
    if (known == entry) return;
    if (!store_.SameAsFile(id, entry)) conflicts_.push_back(Conflict{id, store_.EffectiveEntry(id), entry});
    known = entry;  // this process's change stays, over what the file holds now
  } else {
    bool has = (r.flags & kHasUser) != 0;
    if (has == entry.present && (!has || r.user == entry.value)) {
      if (has) r.userLine = line;
      return;
    }
    Resolved before = store_.ResolvedState(id);
    if (entry.present)
      store_.LoadUserValue(id, Value(entry.value), line);
    else
      store_.DropUser(id);
    if (!store_.StillResolves(id, before)) store_.NoteMerged(id, kUserSource);
  }
  // Another writer's value is part of the committed state.
  std::int32_t undo = id < undoOf_.size() ? undoOf_[id] : -1;
  if (undo >= 0) {
    UndoEntry& u = store_.undo_[static_cast<std::size_t>(undo)];
    u.hadUser = entry.present;
    u.followed = false;
    u.value = entry.present ? std::move(entry.value) : Value();
  }
}

SettingsStore::DiskMerge::~DiskMerge() {
  // A merge that memory cut short (before or in Finish) leaves what it applied, and no key seen.
  if (!finished_)
    for (Record& r : store_.records_) r.flags &= static_cast<std::uint8_t>(~kSeen);
}

std::vector<Conflict> SettingsStore::DiskMerge::Finish() {
  for (KeyId id = 0; id < store_.records_.size(); ++id) {
    Record& r = store_.records_[id];
    if (r.flags & kSeen) {
      r.flags &= static_cast<std::uint8_t>(~kSeen);
      continue;
    }
    std::int32_t change = id < changeOf_.size() ? changeOf_[id] : -1;
    bool known =
        change >= 0 ? store_.changes_[static_cast<std::size_t>(change)].file.present : (r.flags & kHasUser) != 0;
    if (known) Arrived(id, FileEntry{}, 0);  // removed from the file by another writer
  }
  finished_ = true;
  store_.AssertInvariants();
  return std::move(conflicts_);
}

void SettingsStore::MarkAllUserValuesChanged() {
  for (Change& c : changes_) c.file = FileEntry{};
  for (KeyId id = 0; id < records_.size(); ++id) {
    Record& r = records_[id];
    if (!(r.flags & kHasUser)) continue;
    if (!(r.flags & kDirty)) {
      changes_.push_back(Change{id, FileEntry{}});
      r.flags |= kDirty;
    }
  }
  // Keys removed here are no change any more: the file has none of them either.
  DropUnchanged();
  AssertInvariants();
}

std::vector<KeyId> SettingsStore::SortedKeys() { return index_.Sorted(); }

std::string SettingsStore::UserLayerText() {
  const std::vector<KeyId>& sorted = index_.Sorted();
  std::vector<EntryRef> entries;
  entries.reserve(sorted.size());
  for (KeyId id : sorted)
    if (const Value* value = UserValue(id)) entries.emplace_back(KeyOf(id), value);
  std::string out(kFileHeader);
  AppendEntryLines(out, entries);
  return out;
}

PieceText SettingsStore::SplicedUserLayerText(std::string_view file) {
  std::vector<SplicedEntry> changed;
  changed.reserve(changes_.size());
  for (const Change& c : changes_) changed.push_back(SplicedEntry{KeyOf(c.id), UserValue(c.id)});
  std::sort(changed.begin(), changed.end(), [](const SplicedEntry& a, const SplicedEntry& b) { return a.key < b.key; });
  return SpliceSortedText(file, changed);
}

SettingsStore::SaveSnapshot SettingsStore::Snapshot() const {
  SaveSnapshot snapshot;
  snapshot.written.reserve(changes_.size());
  for (const Change& c : changes_) snapshot.written.emplace_back(c.id, EffectiveEntry(c.id));
  return snapshot;
}

// Calls made while the save ran compared keys with the file as it was before it (a rollback's
// DropUnchanged, a write setting a key back): against the file as the save left it, a key is a
// change exactly when its entry differs from the one written.
void SettingsStore::MarkSaved(const SaveSnapshot& snapshot) {
  std::vector<std::int32_t> changeOf(records_.size(), -1);
  for (std::size_t i = 0; i < changes_.size(); ++i) changeOf[changes_[i].id] = static_cast<std::int32_t>(i);
  for (const auto& [id, entry] : snapshot.written) {
    std::int32_t i = changeOf[id];
    if (i >= 0) {
      changes_[static_cast<std::size_t>(i)].file = entry;
    } else if (!SameAsFile(id, entry)) {
      // No change any more against the old file, but one against the new.
      changes_.push_back(Change{id, entry});
      records_[id].flags |= kDirty;
    }
  }
  DropUnchanged();
  AssertInvariants();
}

namespace {

// Each id of a list once, each a key's, and exactly the keys whose flag says so in the list.
template <class List, class IdOf>
std::string ListAgainstFlag(const char* list, const List& entries, IdOf idOf, std::size_t keys, std::size_t flagged) {
  std::vector<bool> listed(keys, false);
  for (const auto& entry : entries) {
    KeyId id = idOf(entry);
    if (id >= keys) return std::string(list) + " names the id " + std::to_string(id) + ", which no key has";
    if (listed[id]) return std::string(list) + " names the key of id " + std::to_string(id) + " twice";
    listed[id] = true;
  }
  if (flagged != entries.size())
    return std::to_string(flagged) + " keys are flagged as in " + list + ", which holds " +
           std::to_string(entries.size());
  return {};
}

}  // namespace

std::string SettingsStore::CheckInvariants() const {
  if (records_.size() != index_.Count())
    return std::to_string(records_.size()) + " records for " + std::to_string(index_.Count()) + " keys";
  std::size_t dirty = 0, inUndo = 0, merged = 0;
  std::vector<bool> layersUsed(layers_.size(), false);
  for (KeyId id = 0; id < records_.size(); ++id) {
    const Record& r = records_[id];
    const std::string key = "'" + std::string(KeyOf(id)) + "'";
    dirty += (r.flags & kDirty) != 0;
    inUndo += (r.flags & kInUndo) != 0;
    merged += (r.flags & kMergedKey) != 0;
    if (r.flags & kSeen) return key + " is flagged as seen by a merge, but none runs";
    if ((r.flags & kFollowsAdmin) && !(r.flags & kHasUser))
      return key + " follows the admin layers without a user entry";
    if (!(r.flags & kHasUser) && (r.user.count() != 0 || r.userLine != 0))
      return key + " holds a user value or line without a user entry";
    if (r.layers < 0) {
      if (r.flags & kAdminEntries) return key + " is flagged as held by an admin layer, but it has no layer entries";
      continue;
    }
    if (static_cast<std::size_t>(r.layers) >= layers_.size() || layersUsed[static_cast<std::size_t>(r.layers)])
      return key + "'s layer entries are not its own";
    layersUsed[static_cast<std::size_t>(r.layers)] = true;
    const LayerInfo& layers = layers_[static_cast<std::size_t>(r.layers)];
    if (((r.flags & kAdminEntries) != 0) == layers.entries.empty())
      return key + "'s admin flag does not say whether an admin layer holds it";
    int firstLock = -1;
    for (std::size_t i = 0; i < layers.entries.size(); ++i) {
      if (i > 0 && layers.entries[i - 1].layer >= layers.entries[i].layer)
        return key + "'s admin entries are not in the order of their layers, one a layer";
      if (layers.entries[i].locked && firstLock < 0) firstLock = static_cast<int>(i);
    }
    if (layers.lockEntry != firstLock) return key + "'s lock is not its most authoritative locked entry";
  }
  auto changeId = [](const Change& c) { return c.id; };
  auto undoId = [](const UndoEntry& u) { return u.id; };
  auto mergedId = [](const MergedKey& m) { return m.id; };
  for (std::string problem : {ListAgainstFlag("the changes", changes_, changeId, records_.size(), dirty),
                              ListAgainstFlag("the rollback list", undo_, undoId, records_.size(), inUndo),
                              ListAgainstFlag("the merged keys", merged_, mergedId, records_.size(), merged)})
    if (!problem.empty()) return problem;
  for (const UndoEntry& u : undo_)
    if (!u.hadUser && (u.followed || u.value.count() != 0))
      return "the rollback entry of '" + std::string(KeyOf(u.id)) + "' holds a value it says is none";
  return index_.Problem();
}

void SettingsStore::AbortIfBroken() const noexcept {
  std::string problem;
  try {
    problem = CheckInvariants();
  } catch (...) {
    return;  // no memory to check with: nothing to tell
  }
  if (problem.empty()) return;
  std::fprintf(stderr, "zel-settings: the settings store is broken: %s\n", problem.c_str());
  std::abort();
}

}  // namespace zel::settings
