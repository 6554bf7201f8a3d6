/*
 * Plays a repository and its user file as plain maps, giving the expected result of a write, read,
 * save, rollback or refresh. Settings text enters through the library's own parser, and Resolve
 * ranks a lock, the user's entry, the admin value and a default in that order. Writes, resets and
 * rollbacks first call BeforeChange, which keeps the earlier entry in undo for Rollback and in
 * changed for Save and Refresh. Those two run Merge, which compares changed with file to tell this
 * process's edits from another's.
 */
#include "repository_model.h"

#include "settings_file_format.h"

namespace zel::fuzz {

namespace {

class FirstWins : public settings::ParseVisitor {
 public:
  ParsedFile result;
  void Entry(std::string_view key, Value&& value, bool locked, int line) override {
    if (!result.entries.emplace(std::string(key), ModelAdminEntry{0, line, locked, std::move(value)}).second)
      result.badLines = true;  // a duplicate is a bad line
  }
  void BadLine(int, std::string) override { result.badLines = true; }
};

}  // namespace

ParsedFile ParseFileText(std::string_view text, bool adminFile) {
  FirstWins visitor;
  settings::ParseSettingsText(text, adminFile ? settings::FileKind::Admin : settings::FileKind::User, visitor);
  return std::move(visitor.result);
}

std::string UserFileText(const std::map<std::string, Value>& user) {
  std::string text(settings::kFileHeader);
  for (const auto& [key, value] : user) settings::AppendEntryLine(text, key, value);
  return text;
}

// Appends to each key's list, so layer 0 must be added first; another order would make Locking and
// AdminValue pick the wrong layer.
void RepositoryModel::AddAdminText(std::string_view text, int layer) {
  for (auto& [key, entry] : ParseFileText(text, true).entries) {
    entry.layer = layer;
    admin[key].push_back(std::move(entry));
  }
}

void RepositoryModel::LoadUserFile(std::string_view text) {
  ParsedFile parsed = ParseFileText(text, false);
  file.clear();
  for (auto& [key, entry] : parsed.entries) file.emplace(key, std::move(entry.value));
  fileBadLines = parsed.badLines;
  Reopen();
}

// The first locked entry in layer order wins: unlocked in layer 0 and locked in 1 and 2 gives the
// entry of layer 1.
const ModelAdminEntry* RepositoryModel::Locking(const std::string& key) const {
  auto found = admin.find(key);
  if (found == admin.end()) return nullptr;
  for (const ModelAdminEntry& e : found->second)
    if (e.locked) return &e;
  return nullptr;
}

// Without a lock the last entry counts: an unlocked key in layers 0 and 2 yields layer 2's value.
const ModelAdminEntry* RepositoryModel::AdminValue(const std::string& key) const {
  if (const ModelAdminEntry* lock = Locking(key)) return lock;
  auto found = admin.find(key);
  return found == admin.end() || found->second.empty() ? nullptr : &found->second.back();
}

// The pointer leads into the model's maps, so it holds only until the entry changes. A following
// entry equal to the admin value reports Admin; the same value loaded from the file has follows
// false and reports User.
const Value* RepositoryModel::Resolve(const std::string& key, Origin* origin) const {
  Origin from = Origin::None;
  const Value* value = nullptr;
  if (const ModelAdminEntry* lock = Locking(key)) {
    from = Origin::Admin, value = &lock->value;
  } else if (auto found = user.find(key); found != user.end()) {
    from = Origin::User, value = &found->second.value;
    const ModelAdminEntry* entry = AdminValue(key);
    if (found->second.follows && entry && entry->value == found->second.value)
      from = Origin::Admin, value = &entry->value;
  } else if (const ModelAdminEntry* entry = AdminValue(key)) {
    from = Origin::Admin, value = &entry->value;
  } else if (auto given = defaults.find(key); given != defaults.end()) {
    from = Origin::Default, value = &given->second;
  }
  if (origin) *origin = from;
  return value;
}

std::optional<Value> RepositoryModel::UserEntry(const std::string& key) const {
  auto found = user.find(key);
  if (found == user.end()) return std::nullopt;
  const ModelAdminEntry* entry = AdminValue(key);
  if (found->second.follows && entry && entry->value == found->second.value) return std::nullopt;
  return found->second.value;
}

std::map<std::string, Value> RepositoryModel::UserLayer() const {
  std::map<std::string, Value> layer;
  for (const auto& [key, entry] : user)
    if (std::optional<Value> value = UserEntry(key)) layer.emplace(key, *value);
  return layer;
}

// Must run before the entry is touched. The first call for a key is the one that records: with 1
// in the file, writing 2 and then 3 leaves 1 in both undo and changed.
void RepositoryModel::BeforeChange(const std::string& key) {
  auto found = user.find(key);
  if (!undo.contains(key)) undo.emplace(key, found == user.end() ? std::nullopt : std::optional(found->second));
  if (!changed.contains(key))
    changed.emplace(key, found == user.end() ? std::nullopt : std::optional(found->second.value));
}

long RepositoryModel::Write(const std::string& key, const Value& value, bool weak) {
  if (weak) {
    // Only a key that resolves to nothing gets a default; a locked key refuses every write.
    if (Locking(key)) return 1;
    if (!Resolve(key)) defaults[key] = value;
    return 0;
  }
  bool follows = false;
  if (const ModelAdminEntry* entry = AdminValue(key)) {
    if (entry->locked) return 1;
    if (entry->value == value) {
      if (!user.contains(key)) return 0;  // following the administrator already
      // With an admin value of 5 and a user entry of 7, writing 5 stores {5, follows}: Resolve
      // then reports Admin, and UserEntry gives nothing, so a save drops the key's line.
      follows = true;
    }
  }
  ModelUserEntry written{value, follows};
  auto found = user.find(key);
  if (found != user.end() && found->second == written) return 0;
  BeforeChange(key);
  user[key] = written;
  return 0;
}

void RepositoryModel::ResetToAdminValues() {
  for (const auto& [key, entry] : user) BeforeChange(key);
  user.clear();
}

void RepositoryModel::Settle(const std::string& key) {
  auto found = user.find(key);
  if (found != user.end() && found->second.follows) {
    if (UserEntry(key))
      found->second.follows = false;
    else
      user.erase(found);
  }
}

// A changed key whose entry is what the file held for it is no change.
void RepositoryModel::DropUnchanged() {
  for (auto it = changed.begin(); it != changed.end();) {
    if (UserEntry(it->first) == it->second) {
      // Settle touches user, not changed, so the iterator stays valid. Once out of changed, an
      // entry must match the file, because Merge takes it as the known file value.
      Settle(it->first);
      it = changed.erase(it);
    } else {
      ++it;
    }
  }
}

void RepositoryModel::Rollback() {
  for (auto& [key, before] : undo) {
    auto now = user.find(key);
    bool same = before ? now != user.end() && now->second == *before : now == user.end();
    if (same) continue;
    // undo has the key already, so this can add to changed alone and the loop is undisturbed.
    // After a save of 2 over 1, rolling back to 1 records 2, and the next save writes 1.
    BeforeChange(key);
    if (before)
      user[key] = *before;
    else
      user.erase(key);
  }
  undo.clear();
  DropUnchanged();
}

// What another process saved: an entry that differs from what this process last read or wrote.
// Unchanged keys follow it; a change of this process stays. Either way it is committed.
void RepositoryModel::Merge() {
  std::set<std::string> keys;
  for (const auto& entry : file) keys.insert(entry.first);
  for (const auto& entry : user) keys.insert(entry.first);
  for (const auto& entry : changed) keys.insert(entry.first);
  for (const std::string& key : keys) {
    auto inFile = file.find(key);
    std::optional<Value> now = inFile == file.end() ? std::nullopt : std::optional(inFile->second);
    auto change = changed.find(key);
    std::optional<Value> known;
    if (change != changed.end()) {
      known = change->second;
    } else if (auto found = user.find(key); found != user.end()) {
      known = found->second.value;
    }
    if (known == now) continue;
    // With 1 known and 3 saved elsewhere, an unchanged key becomes 3; a key set to 2 here stays 2
    // and its recorded file value becomes 3.
    if (change != changed.end()) {
      change->second = now;
    } else if (now) {
      user[key] = ModelUserEntry{*now, false};
    } else {
      user.erase(key);
    }
    // The rollback point moves too, or a rollback would take back what the other process saved.
    if (auto u = undo.find(key); u != undo.end())
      u->second = now ? std::optional(ModelUserEntry{*now, false}) : std::nullopt;
  }
}

bool RepositoryModel::Save() {
  DropUnchanged();
  Merge();
  // A second pass, because the merge moves the recorded file values: if 2 was set here and 2 was
  // saved elsewhere, nothing is left to write.
  DropUnchanged();
  fileChangedElsewhere = false;
  bool rewrite = !changed.empty() || fileBadLines || rewriteOwed;
  if (rewrite) {
    file = UserLayer();
    fileBadLines = false;
    rewriteOwed = false;
  }
  for (const auto& entry : changed) Settle(entry.first);
  changed.clear();
  return rewrite;
}

void RepositoryModel::Refresh() {
  DropUnchanged();
  Merge();
  fileChangedElsewhere = false;
}

void RepositoryModel::SaveRenamedUnsynced() {
  Save();
  rewriteOwed = true;
}

void RepositoryModel::Reopen() {
  user.clear();
  for (const auto& [key, value] : file) user.emplace(key, ModelUserEntry{value, false});
  defaults.clear();
  undo.clear();
  changed.clear();
  fileChangedElsewhere = false;
  rewriteOwed = false;
}

bool RepositoryModel::OtherProcessWrites(const std::string* key, const Value* value) {
  RepositoryModel other;
  other.admin = admin;
  other.file = file;
  other.fileBadLines = fileBadLines;
  other.Reopen();
  if (key)
    other.Write(*key, *value, false);
  else
    other.ResetToAdminValues();
  if (!other.Save()) return false;  // nothing to write: that save leaves the file
  // user and changed stay as they were, so this process keeps its old view until a save or refresh
  // merges.
  file = other.file;
  fileBadLines = false;
  fileChangedElsewhere = true;
  return true;
}

std::set<std::string> RepositoryModel::Keys() const {
  std::set<std::string> keys;
  for (const auto& entry : admin) keys.insert(entry.first);
  for (const auto& entry : user) keys.insert(entry.first);
  for (const auto& entry : file) keys.insert(entry.first);
  for (const auto& entry : defaults) keys.insert(entry.first);
  return keys;
}

}  // namespace zel::fuzz
