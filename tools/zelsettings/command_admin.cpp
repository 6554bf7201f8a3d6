// admin: edits an administrator's settings file in a folder of the administrator's choosing,
// atomically and keeping its comments and the order of its lines. Values of catalogue keys
// must be of the catalogue's type and count, so that the library reads what was deployed.
#include "ZELSettingFile.h"
#include "ZELUnicodeString.h"
#include "command_support.h"
#include "commands.h"

namespace zelsettings {

namespace {

// The repository's file in the folder; a usage error for a bad repository name or key.
std::string AdminFile(const std::string& repository, const AdminRequest& request) {
  OpenSession(repository, true);
  RequireValidKey(request.key);
  return request.folder + "/" + repository + ".settings";
}

void EditOrFail(const std::string& path, const std::string& key, long status, ZELUnicodeString& error) {
  if (status == 0) return;
  std::string reason = error.ConvertToChar();
  Fail(kRefused,
       reason.find(path) == std::string::npos ? "cannot edit " + key + " in " + path + ": " + reason : reason);
}

}  // namespace

ExitStatus RunAdminSet(const std::string& repository, const AdminRequest& request) {
  const std::string path = AdminFile(repository, request);
  std::optional<ValueType> type = TypeNamed(request.type);
  if (!type) Fail(kUsage, "unknown type '" + request.type + "' (int, short, double or string)");
  std::unique_ptr<Session> session = OpenSession(repository, true);  // the same one: opened once per process
  if (const zel::settings::CatalogueEntry* entry = session->Catalogued(request.key)) {
    if (*type != TypeOf(*entry))
      Fail(kUsage, request.key + " holds " + zel::settings::TypeName(TypeOf(*entry)) + " values, not " + request.type);
    RequireCount(request.key, *entry, request.words.size());
  }
  Value value = ValueOrUsage(request.key, *type, request.words);
  ZELUnicodeString error;
  EditOrFail(path, request.key,
             ZELSettingFile::EditAdminEntry(path.c_str(), request.key.c_str(), ValueText(value).c_str(), request.locked,
                                            error),
             error);
  return kSuccess;
}

ExitStatus RunAdminUnlock(const std::string& repository, const AdminRequest& request) {
  const std::string path = AdminFile(repository, request);
  ZELUnicodeString error;
  EditOrFail(path, request.key, ZELSettingFile::UnlockAdminEntry(path.c_str(), request.key.c_str(), error), error);
  return kSuccess;
}

ExitStatus RunAdminRemove(const std::string& repository, const AdminRequest& request) {
  const std::string path = AdminFile(repository, request);
  ZELUnicodeString error;
  EditOrFail(path, request.key, ZELSettingFile::EditAdminEntry(path.c_str(), request.key.c_str(), nullptr, 0, error),
             error);
  return kSuccess;
}

}  // namespace zelsettings
