// A plain model of one repository and its user file, for checking the real one: admin layers
// and their locks, the user's layer, the rollback point, the keys changed since the file was
// last loaded or saved with what the file held for them then, the defaults, and what the file
// holds.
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

// A user entry as this process holds it: a value written as the administrator's follows the
// admin layers (a save drops it while they still give that value).
struct ModelUserEntry {
  Value value;
  bool follows = false;
  bool operator==(const ModelUserEntry&) const = default;
};

struct RepositoryModel {
  std::map<std::string, std::vector<ModelAdminEntry>> admin;  // most authoritative first
  std::map<std::string, ModelUserEntry> user;
  std::map<std::string, Value> defaults;                      // given by default writes, never saved
  std::map<std::string, std::optional<ModelUserEntry>> undo;  // user entry at the first change since Commit
  std::map<std::string, std::optional<Value>> changed;        // changed keys -> their file entry then
  std::map<std::string, Value> file;                          // what the user file holds
  bool fileBadLines = false;                                  // the file has bad lines (a save rewrites it)
  bool fileChangedElsewhere = false;                          // another process saved since our load or save
  bool rewriteOwed = false;                                   // a save renamed but could not sync the folder

  void AddAdminText(std::string_view text, int layer);
  void LoadUserFile(std::string_view text);  // at open: the file's entries become the user's layer

  const ModelAdminEntry* Locking(const std::string& key) const;
  const ModelAdminEntry* AdminValue(const std::string& key) const;  // locking, else least authoritative
  enum class Origin { None, Admin, User, Default };
  const Value* Resolve(const std::string& key, Origin* origin = nullptr) const;
  // The user's entry as a save writes it.
  std::optional<Value> UserEntry(const std::string& key) const;
  std::map<std::string, Value> UserLayer() const;

  // 0, or non-zero for a locked key; the user's layer changes as the repository's must.
  long Write(const std::string& key, const Value& value, bool weak);
  void ResetToAdminValues();
  void Commit() { undo.clear(); }
  void Rollback();
  // A save: merged with the file, and true when the file is rewritten (then it holds the user's
  // layer).
  bool Save();
  // A save that renamed its file but could not sync the folder: the file holds the user's layer,
  // and the next save writes it again.
  void SaveRenamedUnsynced();
  // A refresh: what the file holds now is merged as a save merges it; nothing is written.
  void Refresh();
  // A fresh repository on the same files: what this process had not saved is gone.
  void Reopen();
  // Another process opens the file, writes one key (or drops every user value) and saves; true
  // when that rewrites the file.
  bool OtherProcessWrites(const std::string* key, const Value* value);

  std::set<std::string> Keys() const;  // every key any layer or the file holds

 private:
  void BeforeChange(const std::string& key);
  void DropUnchanged();
  void Settle(const std::string& key);
  void Merge();
};

// The user's layer as a save writes it: the header, then one line per key, sorted.
std::string UserFileText(const std::map<std::string, Value>& user);

}  // namespace zel::fuzz
