#include "settings_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "settings_file_format.h"

namespace zel::settings {

void SettingsStore::Reserve(std::size_t keys, std::size_t keyBytes) {
  records_.reserve(keys);
  sorted_.reserve(keys);
  arena_.reserve(keyBytes);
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

void SettingsStore::Grow() { Reserve(std::max<std::size_t>(records_.size() * 2, 8), arena_.size()); }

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
  auto id = static_cast<KeyId>(records_.size());
  // Loading writes records one after another into memory not in cache: ask for the lines a few
  // records ahead for writing, so that the stores do not wait for them.
  if (records_.capacity() - records_.size() > 8) __builtin_prefetch(records_.data() + records_.size() + 8, 1);
  Record& r = records_.emplace_back();
  r.keyOffset = static_cast<std::uint32_t>(arena_.size());
  r.keyLength = static_cast<std::uint16_t>(key.size());
  r.admin = -1;
  arena_.append(key);
  slots_[i] = (tag << 32) | (static_cast<std::uint64_t>(id) + 1);
  if (sortedValid_ && !sorted_.empty() && !KeyLess(KeyOf(sorted_.back()), key)) sortedValid_ = false;
  sorted_.push_back(id);
  added = true;
  return id;
}

std::string_view SettingsStore::KeyOf(KeyId id) const noexcept {
  const Record& r = records_[id];
  return std::string_view(arena_.data() + r.keyOffset, r.keyLength);
}

const AdminEntry* SettingsStore::AdminValueEntry(KeyId id) const noexcept {
  const Record& r = records_[id];
  if (r.admin < 0) return nullptr;
  const AdminInfo& admin = admins_[static_cast<std::size_t>(r.admin)];
  if (admin.lockEntry >= 0) return &admin.entries[static_cast<std::size_t>(admin.lockEntry)];
  return &admin.entries.back();
}

const std::vector<AdminEntry>* SettingsStore::AdminEntries(KeyId id) const noexcept {
  const Record& r = records_[id];
  return r.admin >= 0 ? &admins_[static_cast<std::size_t>(r.admin)].entries : nullptr;
}

const Value* SettingsStore::UserValue(KeyId id) const noexcept {
  const Record& r = records_[id];
  return (r.flags & kHasUser) ? &r.user : nullptr;
}

std::uint32_t SettingsStore::UserLine(KeyId id) const noexcept { return records_[id].userLine; }

void SettingsStore::AddAdminEntry(KeyId id, AdminEntry entry) {
  Record& r = records_[id];
  if (r.admin < 0) {
    r.admin = static_cast<std::int32_t>(admins_.size());
    admins_.emplace_back();
  }
  AdminInfo& admin = admins_[static_cast<std::size_t>(r.admin)];
  admin.entries.push_back(std::move(entry));
  if (admin.lockEntry < 0 && admin.entries.back().locked) admin.lockEntry = static_cast<int>(admin.entries.size() - 1);
}

void SettingsStore::LoadUserValue(KeyId id, Value&& value, std::uint32_t line) {
  Record& r = records_[id];
  r.user = std::move(value);
  r.flags |= kHasUser;
  r.userLine = line;
}

void SettingsStore::RememberForRollback(KeyId id) {
  Record& r = records_[id];
  if (r.flags & kInUndo) return;
  undo_.push_back(UndoEntry{id, (r.flags & kHasUser) != 0, (r.flags & kHasUser) ? r.user : Value()});
  r.flags |= kInUndo;
}

void SettingsStore::MarkChanged(KeyId id, bool weak) {
  Record& r = records_[id];
  if (!(r.flags & kDirty)) {
    dirty_.push_back(id);
    r.flags |= kDirty;
    if (weak) r.flags |= kWeak;
  } else if (!weak) {
    r.flags &= static_cast<std::uint8_t>(~kWeak);
  }
  r.changeGeneration = ++generation_;
}

void SettingsStore::SetUser(KeyId id, Value&& value) {
  Record& r = records_[id];
  r.user = std::move(value);
  r.flags |= kHasUser;
  r.userLine = 0;
}

void SettingsStore::DropUser(KeyId id) {
  Record& r = records_[id];
  r.user = Value();
  r.flags &= static_cast<std::uint8_t>(~kHasUser);
  r.userLine = 0;
}

WriteResult SettingsStore::WriteSlow(KeyId id, Value&& value, bool weak) {
  Record& r = records_[id];
  if (const AdminEntry* admin = AdminValueEntry(id)) {
    if (admin->locked) return WriteResult::Locked;
    if (admin->value == value) {
      // Following the administrator: the user's own entry goes, so later admin changes count.
      if (!(r.flags & kHasUser)) return WriteResult::Unchanged;
      RememberForRollback(id);
      DropUser(id);
      MarkChanged(id, weak);
      return WriteResult::Changed;
    }
  }
  if ((r.flags & kHasUser) && r.user == value) return WriteResult::Unchanged;
  RememberForRollback(id);
  SetUser(id, std::move(value));
  MarkChanged(id, weak);
  return WriteResult::Changed;
}

WriteResult SettingsStore::RemoveUser(KeyId id) {
  if (!(records_[id].flags & kHasUser)) return WriteResult::Unchanged;
  RememberForRollback(id);
  DropUser(id);
  MarkChanged(id, false);
  return WriteResult::Changed;
}

void SettingsStore::ResetToAdminValues() {
  for (KeyId id = 0; id < records_.size(); ++id) {
    if (!(records_[id].flags & kHasUser)) continue;
    RememberForRollback(id);
    DropUser(id);
    MarkChanged(id, false);
  }
}

void SettingsStore::Commit() {
  for (const UndoEntry& u : undo_) records_[u.id].flags &= static_cast<std::uint8_t>(~kInUndo);
  undo_.clear();
}

void SettingsStore::Rollback() {
  for (UndoEntry& u : undo_) {
    Record& r = records_[u.id];
    r.flags &= static_cast<std::uint8_t>(~kInUndo);
    bool differs = u.hadUser != ((r.flags & kHasUser) != 0) || (u.hadUser && r.user != u.value);
    if (!differs) continue;
    if (u.hadUser)
      SetUser(u.id, std::move(u.value));
    else
      DropUser(u.id);
    MarkChanged(u.id, false);
  }
  undo_.clear();
}

void SettingsStore::DiskMerge::Entry(std::string_view key, Value&& value, std::uint32_t line) {
  KeyId id = store_.FindOrAdd(key);
  Record& r = store_.records_[id];
  r.flags |= kSeen;
  seen_.push_back(id);
  if ((r.flags & kDirty) && !(r.flags & kWeak)) return;  // this process's change wins
  if (r.flags & kDirty) {
    // A default this process only materialised gives way to the value saved meanwhile.
    r.flags &= static_cast<std::uint8_t>(~(kDirty | kWeak));
    store_.dirty_.erase(std::find(store_.dirty_.begin(), store_.dirty_.end(), id));
  }
  r.user = std::move(value);
  r.flags |= kHasUser;
  r.userLine = line;
}

void SettingsStore::DiskMerge::Finish() {
  for (KeyId id = 0; id < store_.records_.size(); ++id) {
    Record& r = store_.records_[id];
    if (r.flags & kSeen) {
      r.flags &= static_cast<std::uint8_t>(~kSeen);
      continue;
    }
    // Removed from the file by another process, and not changed here: follow the file.
    if ((r.flags & kHasUser) && !(r.flags & kDirty)) store_.DropUser(id);
  }
  seen_.clear();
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
  for (KeyId id : sorted_) {
    const Record& r = records_[id];
    if (r.flags & kHasUser) entries.emplace_back(KeyOf(id), &r.user);
  }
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
  std::vector<KeyId> changed(dirty_);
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
    const Record& r = records_[id];
    if (r.flags & kHasUser) AppendEntryLine(out, key, r.user);  // none when its value was removed
  }
  copy(done, file.size());
  return out;
}

void SettingsStore::MarkSaved(std::uint64_t generation) {
  auto keep = std::remove_if(dirty_.begin(), dirty_.end(), [&](KeyId id) {
    Record& r = records_[id];
    if (r.changeGeneration > generation) return false;  // changed again while the save ran
    r.flags &= static_cast<std::uint8_t>(~(kDirty | kWeak));
    return true;
  });
  dirty_.erase(keep, dirty_.end());
}

std::size_t SettingsStore::MemoryBytes() const noexcept {
  std::size_t bytes = arena_.capacity() + records_.capacity() * sizeof(Record) + slots_.capacity() * 8 +
                      sorted_.capacity() * sizeof(KeyId) + dirty_.capacity() * sizeof(KeyId);
  for (const Record& r : records_) bytes += r.user.HeapBytes();
  return bytes;
}

}  // namespace zel::settings
