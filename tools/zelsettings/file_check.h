// Judges the lines of one settings file as the library will read them, for check and load:
// bad lines as the parser reports them, keys set twice (the library keeps the first), and for
// the catalogue's keys values of a type or count the library does not read as written, and list
// sizes that disagree with their lists. Given where to put them, also the entries that the
// repository's declarations do not allow (values outside a declaration, which the library keeps
// as they are) and, where its declarations are complete, keys that none declares, with the
// nearest declared name. Feed it through ZELSettingFile::Parse, then Finish.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "session.h"
#include "setting_value.h"

namespace zelsettings {

struct BadLine {
  int line;
  std::string reason;
};

// An entry that the declarations do not allow, or a key that none declares.
struct DeclarationMismatch {
  int line;
  std::string key;
  std::string reason;
  std::string nearest;  // an undeclared key's nearest declared name; "" when none is close
};

class FileCheck {
 public:
  FileCheck(const Session& session, std::vector<BadLine>& bad, std::vector<DeclarationMismatch>* declared = nullptr)
      : session_(session), bad_(bad), declared_(declared) {}

  // ZELSettingFile::Parse's visitors, with this as their context.
  static void OnEntry(const char* key, const char* valueText, int locked, int line, void* context);
  static void OnBad(int line, const char* reason, void* context);
  // The checks that need the whole file: sizes of the section lists against their lists.
  void Finish();

 private:
  void Entry(const std::string& key, const std::string& valueText, int line);
  void Bad(int line, const std::string& reason) { bad_.push_back({line, reason}); }
  void CheckDeclared(const std::string& key, const std::optional<Value>& value, int line);

  const Session& session_;
  std::vector<BadLine>& bad_;
  std::vector<DeclarationMismatch>* declared_;
  std::map<std::string, int> firstLines_;
  std::map<std::string, std::size_t> lists_;                   // list key: its count
  std::map<std::string, std::pair<int, std::int64_t>> sizes_;  // size key: line, value
};

}  // namespace zelsettings
