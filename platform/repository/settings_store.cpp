#include "settings_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "settings_file_format.h"

namespace zel::settings {

void SettingsStore::Reserve(std::size_t keys, std::size_t moreKeyBytes) {
  if (keys > records_.capacity()) {
    std::size_t grown = std::max(keys, records_.capacity() + records_.capacity() / 2);
    records_.reserve(grown);
    sorted_.reserve(grown);
  }
  if (arena_.size() + moreKeyBytes > arena_.capacity())
    arena_.reserve(std::max(arena_.size() + moreKeyBytes, arena_.capacity() + arena_.capacity() / 2));
  std::size_t wanted = 16;
  while (wanted < keys * 2) wanted *= 2;
  if (wanted > slots_.size()) {
    slots_.assign(wanted, 0);
    for (KeyId id = 0; id < records_.size(); ++id) {
      std::uint64_t hash = HashKey(KeyOf(id));
      std::size_t mask = slots_.size() - 1;
      std::size_t i = hash & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = ((hash >> 32) << 32) | (static_cast<std::uint64_t>(id) + 1);
    }
  }
}

void SettingsStore::Grow() { Reserve(std::max<std::size_t>(records_.size() * 2, 8), 0); }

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

KeyId SettingsStore::FindOrAdd(std::string_view key) {
  bool added;
  return FindOrAdd(key, HashKey(key), added);
}

void SettingsStore::PrefetchSlot(std::uint64_t hash) const noexcept {
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

KeyId SettingsStore::FindOrAdd(std::string_view key, std::uint64_t hash, bool& added) {
  // Keep the load factor at or below one half.
  if ((records_.size() + 1) * 2 > slots_.size()) Grow();
  std::uint64_t tag = hash >> 32;
  std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    if ((slots_[i] >> 32) != tag) continue;
    auto id = static_cast<KeyId>((slots_[i] & 0xFFFFFFFFu) - 1);
    const Record& r = records_[id];
    if (r.keyLength == key.size() && SameKey(arena_.data() + r.keyOffset, key.data(), key.size())) {
      added = false;
      return id;
    }
  }
  // Room for the new key first: what can fail comes before the key is half added (a record the
  // index does not know, or a key the sorted list misses and no save would write).
  if (records_.size() == records_.capacity()) records_.reserve(records_.size() + records_.size() / 2 + 8);
  if (sorted_.size() == sorted_.capacity()) sorted_.reserve(records_.capacity());
  if (arena_.capacity() - arena_.size() < key.size())
    arena_.reserve(std::max(arena_.size() + key.size(), arena_.capacity() + arena_.capacity() / 2));
  auto id = static_cast<KeyId>(records_.size());
  // Loading writes records one after another into memory not in cache: ask for the lines a few
  // records ahead for writing, so that the stores do not wait for them.
  if (records_.capacity() - records_.size() > 8) __builtin_prefetch(records_.data() + records_.size() + 8, 1);
  Record& r = records_.emplace_back();
  r.keyOffset = static_cast<std::uint32_t>(arena_.size());
  r.keyLength = static_cast<std::uint16_t>(key.size());
  r.layers = -1;
  arena_.append(key);
  slots_[i] = (tag << 32) | (static_cast<std::uint64_t>(id) + 1);
  if (sortedValid_ && !sorted_.empty() && !KeyLess(KeyOf(sorted_.back()), key)) sortedValid_ = false;
  sorted_.push_back(id);
  added = true;
  return id;
}

std::string_view SettingsStore::KeyOf(KeyId id) const noexcept {
  const Record& r = records_[id];
  return {arena_.data() + r.keyOffset, r.keyLength};
}

const AdminEntry* SettingsStore::AdminValueEntry(KeyId id) const noexcept {
  const Record& r = records_[id];
  if (r.layers < 0) return nullptr;
  const LayerInfo& layers = layers_[static_cast<std::size_t>(r.layers)];
  if (layers.lockEntry >= 0) return &layers.entries[static_cast<std::size_t>(layers.lockEntry)];
  return layers.entries.empty() ? nullptr : &layers.entries.back();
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
    layers_.emplace_back();
    r.layers = static_cast<std::int32_t>(layers_.size() - 1);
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
  for (KeyId id : affected) {
    auto& list = LayersOf(id).entries;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const AdminEntry& e) { return e.layer == layer; }),
               list.end());
    RefreshLayerFlags(id);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) AddAdminEntry(incoming[i], std::move(entries[i].second));
  for (std::size_t i = 0; i < affected.size(); ++i)
    if (!(ResolvedState(affected[i]) == before[i])) NoteMerged(affected[i], layer);
}

void SettingsStore::LoadUserValue(KeyId id, Value&& value, std::uint32_t line) {
  Record& r = records_[id];
  r.user = std::move(value);
  r.flags |= kHasUser;
  r.userLine = line;
}

void SettingsStore::ClearLoadedUserValues() {
  for (Record& r : records_) {
    r.user = Value();
    r.flags &= static_cast<std::uint8_t>(~kHasUser);
    r.userLine = 0;
  }
}

void SettingsStore::BeforeChange(KeyId id) {
  Record& r = records_[id];
  if (!(r.flags & kInUndo)) {
    undo_.push_back(UndoEntry{id, (r.flags & kHasUser) != 0, (r.flags & kFollowsAdmin) != 0,
                              (r.flags & kHasUser) ? r.user : Value()});
    r.flags |= kInUndo;
  }
  if (!(r.flags & kDirty)) NoteChange(id, Value(r.user));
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

WriteResult SettingsStore::WriteSlow(KeyId id, Value&& value, bool weak) {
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
  BeforeChange(id);
  SetUser(id, std::move(value), follows);
  AfterChange(id);
  return WriteResult::Changed;
}

WriteResult SettingsStore::KeepUnderLock(KeyId id, Value&& value) {
  Record& r = records_[id];
  if ((r.flags & kHasUser) && !(r.flags & kFollowsAdmin) && r.user == value) return WriteResult::Unchanged;
  BeforeChange(id);
  SetUser(id, std::move(value), false);
  AfterChange(id);
  return WriteResult::Changed;
}

WriteResult SettingsStore::RemoveUser(KeyId id) {
  if (!(records_[id].flags & kHasUser)) return WriteResult::Unchanged;
  BeforeChange(id);
  DropUser(id);
  AfterChange(id);
  return WriteResult::Changed;
}

void SettingsStore::ResetToAdminValues() {
  for (KeyId id = 0; id < records_.size(); ++id)
    if (records_[id].flags & kHasUser) RemoveUser(id);
}

void SettingsStore::Commit() {
  for (const UndoEntry& u : undo_) records_[u.id].flags &= static_cast<std::uint8_t>(~kInUndo);
  undo_.clear();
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
    AfterChange(u.id);
  }
  DropUnchanged();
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
  r.flags |= kMergedKey;
  merged_.push_back(MergedKey{id, source});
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

void SettingsStore::DiskMerge::Entry(std::string_view key, Value&& value, std::uint32_t line) {
  Entry(store_.FindOrAdd(key), std::move(value), line);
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
    if (!(store_.ResolvedState(id) == before)) store_.NoteMerged(id, kUserSource);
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
    AfterChange(id);
  }
  // Keys removed here are no change any more: the file has none of them either.
  DropUnchanged();
}

void SettingsStore::SortKeys() {
  if (sortedValid_) return;
  std::sort(sorted_.begin(), sorted_.end(), [this](KeyId a, KeyId b) { return KeyOf(a) < KeyOf(b); });
  sortedValid_ = true;
}

std::vector<KeyId> SettingsStore::SortedKeys() {
  SortKeys();
  return sorted_;
}

std::string SettingsStore::UserLayerText() {
  SortKeys();
  std::vector<EntryRef> entries;
  entries.reserve(sorted_.size());
  for (KeyId id : sorted_)
    if (const Value* value = UserValue(id)) entries.emplace_back(KeyOf(id), value);
  std::string out(kFileHeader);
  AppendEntryLines(out, entries);
  return out;
}

namespace {

// The key of the line that starts at `at` in text: its bytes up to the blank after it.
std::string_view LineKeyAt(std::string_view text, std::size_t at) noexcept {
  std::size_t end = at;
  while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
  return text.substr(at, end - at);
}

// Where the line after the one that starts at `at` starts (the text's size after its last line).
std::size_t NextLineStart(std::string_view text, std::size_t at) noexcept {
  const void* newline = std::memchr(text.data() + at, '\n', text.size() - at);  // NOLINT: a search
  return newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1 : text.size();
}

// The start of the line that holds byte `at`, not before `floor` (itself a line start).
std::size_t LineStartOf(std::string_view text, std::size_t at, std::size_t floor) noexcept {
  while (at > floor && text[at - 1] != '\n') --at;
  return at;
}

// In text, sorted lines of one key each, the first line at or after `from` (a line start) whose
// key is not below key. It gallops first, so that the search costs the log of the distance
// travelled, not of the whole text: many changes cost little more than one pass over the lines.
std::size_t FirstLineNotBelow(std::string_view text, std::size_t from, std::string_view key) noexcept {
  // Every line that starts before lo has a smaller key; the line at hi (if any) does not.
  std::size_t lo = from, hi = text.size();
  for (std::size_t step = 128; lo + step < hi; step *= 2) {
    std::size_t probe = LineStartOf(text, lo + step, lo);
    if (LineKeyAt(text, probe) < key) {
      lo = NextLineStart(text, probe);
    } else {
      hi = probe;
      break;
    }
  }
  while (lo < hi) {
    std::size_t probe = LineStartOf(text, lo + (hi - lo) / 2, lo);
    if (LineKeyAt(text, probe) < key)
      lo = NextLineStart(text, probe);
    else
      hi = probe;
  }
  return lo;
}

}  // namespace

std::string SettingsStore::SplicedUserLayerText(std::string_view file) {
  std::vector<KeyId> changed;
  changed.reserve(changes_.size());
  for (const Change& c : changes_) changed.push_back(c.id);
  std::sort(changed.begin(), changed.end(), [this](KeyId a, KeyId b) { return KeyOf(a) < KeyOf(b); });
  std::string out;
  out.reserve(file.size() + changed.size() * 64);
  out.append(kFileHeader);
  if (file.substr(0, kFileHeader.size()) == kFileHeader) file.remove_prefix(kFileHeader.size());
  // The lines between two changed keys are copied in one piece: the file is sorted with one line
  // per key, so each changed key's place is found by a search instead of a pass over every line.
  auto copy = [&](std::size_t from, std::size_t to) {
    out.append(file.substr(from, to - from));
    if (to > from && out.back() != '\n') out += '\n';  // a last line without its newline
  };
  std::size_t done = 0;
  for (KeyId id : changed) {
    std::string_view key = KeyOf(id);
    std::size_t at = FirstLineNotBelow(file, done, key);
    copy(done, at);
    done = at;
    if (at < file.size() && LineKeyAt(file, at) == key) done = NextLineStart(file, at);  // the key's old line
    if (const Value* value = UserValue(id)) AppendEntryLine(out, key, *value);           // none when it was removed
  }
  copy(done, file.size());
  return out;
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
}

std::size_t SettingsStore::MemoryBytes() const noexcept {
  std::size_t bytes = arena_.capacity() + records_.capacity() * sizeof(Record) + slots_.capacity() * 8 +
                      sorted_.capacity() * sizeof(KeyId) + changes_.capacity() * sizeof(Change);
  for (const Record& r : records_) bytes += r.user.HeapBytes();
  return bytes;
}

}  // namespace zel::settings
