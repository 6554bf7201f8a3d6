// check: validates settings files line by line, as the library reads them, and reports every
// bad line as "file:line: reason" so that editors and scripts can jump to it.
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>

#include "ZELSettingFile.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "command_support.h"
#include "commands.h"

namespace zelsettings {

namespace {

struct FileToCheck {
  std::string path;
  bool admin;
  bool required;  // named on the command line: a missing file is a failure
};

// One file's lines: bad lines as the parser reports them, plus what the loader refuses (a key
// set twice) and, for the catalogue's keys, values the library cannot read as their type.
class FileCheck {
 public:
  FileCheck(const Session& session, const std::string& path) : session_(session), path_(path) {}
  int bad() const { return bad_; }

  static void OnEntry(const char* key, const char* valueText, int, int line, void* context) {
    static_cast<FileCheck*>(context)->Entry(key, valueText, line);
  }
  static void OnBad(int line, const char* reason, void* context) {
    static_cast<FileCheck*>(context)->Bad(line, reason);
  }

 private:
  void Entry(const std::string& key, const std::string& valueText, int line) {
    auto [first, added] = firstLines_.emplace(key, line);
    if (!added) return Bad(line, "duplicate key '" + key + "' (first at line " + std::to_string(first->second) + ")");
    const zel::settings::CatalogueEntry* entry = session_.Catalogued(key);
    std::optional<Value> value = DecodeValueText(valueText);
    if (entry && value && !ReadableAs(*value, TypeOf(*entry)))
      Bad(line, key + " holds " + zel::settings::TypeName(value->type()) + " values, but the library reads it as " +
                    zel::settings::TypeName(TypeOf(*entry)) + " and keeps its default");
  }
  void Bad(int line, const std::string& reason) {
    ++bad_;
    std::cout << path_ << ':' << line << ": " << reason << '\n';
  }

  const Session& session_;
  std::string path_;
  std::map<std::string, int> firstLines_;
  int bad_ = 0;
};

bool IsAdminFileOf(const ZELSettingRepository& repository, const std::string& path) {
  for (int layer = 0; layer < repository.GetAdminLayerCount(); ++layer)
    if (path == repository.GetAdminFilePath(layer)) return true;
  return false;
}

}  // namespace

ExitStatus RunCheck(const std::string& repository, const CheckRequest& request) {
  // Quiet: the library's own reports of bad lines would repeat what check prints.
  std::unique_ptr<Session> session = OpenSession(repository, true);
  const ZELSettingRepository& store = session->repository();
  std::vector<FileToCheck> files;
  for (const std::string& path : request.files)
    files.push_back({path, request.admin || IsAdminFileOf(store, path), true});
  if (request.files.empty()) {
    for (int layer = 0; layer < store.GetAdminLayerCount(); ++layer)
      files.push_back({store.GetAdminFilePath(layer), true, false});
    files.push_back({store.GetUserFilePath(), false, false});
  }

  int bad = 0, failed = 0, checked = 0;
  for (const FileToCheck& file : files) {
    // A layer without a file is no fault.
    if (!file.required && access(file.path.c_str(), F_OK) != 0 && errno == ENOENT) continue;
    FileCheck check(*session, file.path);
    ZELUnicodeString error;
    if (ZELSettingFile::Parse(file.path.c_str(), file.admin, &FileCheck::OnEntry, &FileCheck::OnBad, &check, error) !=
        0) {
      ReportError(file.path + ": " + error.ConvertToChar());
      ++failed;
      continue;
    }
    ++checked;
    bad += check.bad();
  }
  std::cout << checked << (checked == 1 ? " file" : " files") << " checked, " << bad
            << (bad == 1 ? " bad line" : " bad lines") << '\n';
  return bad || failed ? kRefused : kSuccess;
}

}  // namespace zelsettings
