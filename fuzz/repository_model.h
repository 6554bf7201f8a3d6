// A plain model of one repository and its user file, for checking the real one: admin layers
// and their locks, the user's layer, the rollback point, the keys changed since the file was
// last loaded or saved (weak when they only gave a default), and what the file holds.
// Maps and sets, no cleverness: it states what the repository must do, not how.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings_value.h"

namespace zel::fuzz {

using settings::Value;

struct ModelAdminEntry {
  int layer;  // 0 = most authoritative
  int line;
  bool locked;
  Value value;
};

// Entries of a settings file as the repository keeps them: the first line of a key wins.
struct ParsedFile {
  std::map<std::string, ModelAdminEntry> entries;  // layer unset (0) for user files
  bool badLines = false;
};
ParsedFile ParseFileText(std::string_view text, bool adminFile);

struct RepositoryModel {
  std::map<std::string, std::vector<ModelAdminEntry>> admin;  // most authoritative first
  std::map<std::string, Value> user;
  std::map<std::string, std::optional<Value>> undo;  // user value at the first change since Commit
  std::map<std::string, bool> dirty;                 // changed since load or save -> only a default
  std::map<std::string, Value> file;                 // what the user file holds
  bool fileBadLines = false;                         // the file has bad lines (a save rewrites it)
  bool fileChangedElsewhere = false;                 // another process saved since our load or save

  void AddAdminText(std::string_view text, int layer);
  void LoadUserFile(std::string_view text);  // at open: the file's entries become the user's layer

  const ModelAdminEntry* Locking(const std::string& key) const;
  const ModelAdminEntry* AdminValue(const std::string& key) const;  // locking, else least authoritative
  enum class Origin { None, Admin, User };
  const Value* Resolve(const std::string& key, Origin* origin = nullptr) const;

  // 0, or non-zero for a locked key; the user's layer changes as the repository's must.
  long Write(const std::string& key, const Value& value, bool weak);
  void ResetToAdminValues();
  void Commit() { undo.clear(); }
  void Rollback();
  // A save: merged with the file, and true when the file is rewritten (then it holds `user`).
  bool Save();
  // A fresh repository on the same files: what this process had not saved is gone.
  void Reopen();
  // Another process opens the file, writes one key (or drops every user value) and saves; true
  // when that rewrites the file.
  bool OtherProcessWrites(const std::string* key, const Value* value);

  std::set<std::string> Keys() const;  // every key any layer or the file holds

 private:
  void Remember(const std::string& key);
  void MarkChanged(const std::string& key, bool weak);
};

// The user's layer as a save writes it: the header, then one line per key, sorted.
std::string UserFileText(const std::map<std::string, Value>& user);

}  // namespace zel::fuzz
