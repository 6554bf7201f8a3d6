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

const ModelAdminEntry* RepositoryModel::Locking(const std::string& key) const {
  auto found = admin.find(key);
  if (found == admin.end()) return nullptr;
  for (const ModelAdminEntry& e : found->second)
    if (e.locked) return &e;
  return nullptr;
}

const ModelAdminEntry* RepositoryModel::AdminValue(const std::string& key) const {
  if (const ModelAdminEntry* lock = Locking(key)) return lock;
  auto found = admin.find(key);
  return found == admin.end() || found->second.empty() ? nullptr : &found->second.back();
}

const Value* RepositoryModel::Resolve(const std::string& key, Origin* origin) const {
  Origin from = Origin::None;
  const Value* value = nullptr;
  if (const ModelAdminEntry* lock = Locking(key)) {
    from = Origin::Admin, value = &lock->value;
  } else if (auto found = user.find(key); found != user.end()) {
    from = Origin::User, value = &found->second;
  } else if (const ModelAdminEntry* entry = AdminValue(key)) {
    from = Origin::Admin, value = &entry->value;
  }
  if (origin) *origin = from;
  return value;
}

void RepositoryModel::Remember(const std::string& key) {
  if (undo.count(key)) return;
  auto found = user.find(key);
  undo.emplace(key, found == user.end() ? std::nullopt : std::optional<Value>(found->second));
}

void RepositoryModel::MarkChanged(const std::string& key, bool weak) {
  auto [it, added] = dirty.emplace(key, weak);
  if (!added && !weak) it->second = false;
}

long RepositoryModel::Write(const std::string& key, const Value& value, bool weak) {
  if (const ModelAdminEntry* entry = AdminValue(key)) {
    if (entry->locked) return 1;
    if (entry->value == value) {
      // The user follows the administrator again: the own entry goes.
      if (!user.count(key)) return 0;
      Remember(key);
      user.erase(key);
      MarkChanged(key, weak);
      return 0;
    }
  }
  auto found = user.find(key);
  if (found != user.end() && found->second == value) return 0;
  Remember(key);
  user[key] = value;
  MarkChanged(key, weak);
  return 0;
}

void RepositoryModel::ResetToAdminValues() {
  for (const auto& [key, value] : user) {
    Remember(key);
    MarkChanged(key, false);
  }
  user.clear();
}

void RepositoryModel::Rollback() {
  for (auto& [key, before] : undo) {
    auto now = user.find(key);
    bool same = before ? now != user.end() && now->second == *before : now == user.end();
    if (same) continue;
    if (before)
      user[key] = *before;
    else
      user.erase(key);
    MarkChanged(key, false);
  }
  undo.clear();
}

bool RepositoryModel::Save() {
  // Keys this process did not change follow the file; a default only given gives way to a value
  // the file has. With nothing saved elsewhere the file already agrees and this changes nothing.
  for (const auto& [key, value] : file) {
    auto change = dirty.find(key);
    if (change != dirty.end() && !change->second) continue;
    if (change != dirty.end()) dirty.erase(change);
    user[key] = value;
  }
  for (auto it = user.begin(); it != user.end();) {
    if (!file.count(it->first) && !dirty.count(it->first))
      it = user.erase(it);
    else
      ++it;
  }
  fileChangedElsewhere = false;
  bool rewrite = !dirty.empty() || fileBadLines;
  if (rewrite) {
    file = user;
    fileBadLines = false;
  }
  dirty.clear();
  return rewrite;
}

void RepositoryModel::Reopen() {
  user = file;
  undo.clear();
  dirty.clear();
  fileChangedElsewhere = false;
}

bool RepositoryModel::OtherProcessWrites(const std::string* key, const Value* value) {
  RepositoryModel other;
  other.admin = admin;
  other.user = file;
  if (key)
    other.Write(*key, *value, false);
  else
    other.ResetToAdminValues();
  if (other.dirty.empty() && !fileBadLines) return false;  // nothing to write: that save leaves the file
  file = other.user;
  fileBadLines = false;
  fileChangedElsewhere = true;
  return true;
}

std::set<std::string> RepositoryModel::Keys() const {
  std::set<std::string> keys;
  for (const auto& entry : admin) keys.insert(entry.first);
  for (const auto& entry : user) keys.insert(entry.first);
  for (const auto& entry : file) keys.insert(entry.first);
  return keys;
}

}  // namespace zel::fuzz
