// admin: edits an administrator's settings file, in a folder of the administrator's choosing
// or in the mandatory folder, atomically and keeping its comments and the order of its lines,
// and says what it did. Values of catalogue keys must be of the catalogue's type and count, and
// those of declared keys keep to their declaration (type, count, limits), so that the library
// reads what was deployed. set keeps the key's lock unless asked otherwise. A
// list of the catalogue goes with its size key, in the same edit and with the same lock (set,
// unlock, remove); the size key alone is the list's to write.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "ZELSettingDeclaration.h"
#include "ZELSettingFile.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "command_support.h"
#include "commands.h"
#include "declared_keys.h"
#include "path_parts.h"

namespace zelsettings {

namespace {

using zel::settings::FolderOf;

// The nearest folder of path that exists: where a missing folder would be created.
std::string ExistingFolder(std::string folder) {
  while (!folder.empty() && access(folder.c_str(), F_OK) != 0) folder = FolderOf(folder);
  return folder;
}

// The repository's admin file to edit: in --dir, or in the mandatory folder; a usage error for a
// bad repository name or key, or without a folder.
std::string AdminFile(const std::string& repository, const AdminRequest& request) {
  std::unique_ptr<Session> session = OpenSession(repository, true);
  RequireValidKey(request.key);
  if (!request.mandatory) {
    if (request.folder.empty()) Fail(kUsage, "admin needs --dir DIR or --mandatory");
    return request.folder + "/" + repository + ".settings";
  }
  for (const Layer& layer : session->Layers()) {
    if (layer.kind != LayerKind::Mandatory) continue;
    // Said plainly here: otherwise the first failing file call would tell it less clearly.
    const std::string existing = ExistingFolder(FolderOf(layer.file));
    if (access(existing.c_str(), W_OK) != 0)
      Fail(kRefused, "cannot edit the mandatory settings " + layer.file + ": " + std::strerror(errno) + " (" +
                         existing + "); only the administrator who owns the mandatory folder, normally root, can");
    return layer.file;
  }
  Fail(kRefused, "the library has no mandatory layer");
}

void EditOrFail(const std::string& path, const std::string& key, long status, ZELUnicodeString& error) {
  if (status == 0) return;
  std::string reason = error.ConvertToChar();
  Fail(kRefused,
       reason.find(path) == std::string::npos ? "cannot edit " + key + " in " + path + ": " + reason : reason);
}

// The key, and for a list of the catalogue its size key: unlocked or removed with it.
class PairKeys {
 public:
  PairKeys(const std::string& repository, const std::string& key) : names_{key} {
    std::unique_ptr<Session> session = OpenSession(repository, true);
    const zel::settings::CatalogueEntry* entry = session->Catalogued(key);
    if (const zel::settings::CatalogueEntry* size = entry ? zel::settings::SizeOf(*entry) : nullptr)
      names_.emplace_back(size->key);
    for (const std::string& name : names_) pointers_.push_back(name.c_str());
  }
  int count() const { return static_cast<int>(pointers_.size()); }
  const char* const* data() const { return pointers_.data(); }

 private:
  std::vector<std::string> names_;
  std::vector<const char*> pointers_;
};

std::string LineCount(int lines) { return lines == 1 ? "1 line" : std::to_string(lines) + " lines"; }

// What set did about the lock: kept, given, dropped, or none.
std::string LockNote(const AdminRequest& request, const ZELSettingFile::EditOutcome& done) {
  if (done.locked && !request.locked) return "kept its lock; --unlocked drops it";
  if (done.locked) return done.wasLocked ? "locked, as it was" : "now locked";
  if (done.wasLocked) return "its lock was dropped";
  return "not locked";
}

}  // namespace

ExitStatus RunAdminSet(const std::string& repository, const AdminRequest& request) {
  const std::string path = AdminFile(repository, request);
  std::optional<ValueType> type = TypeNamed(request.type);
  if (!type) Fail(kUsage, "unknown type '" + request.type + "' (int, short, double or string)");
  std::unique_ptr<Session> session = OpenSession(repository, true);  // the same one: opened once per process
  const zel::settings::CatalogueEntry* entry = session->Catalogued(request.key);
  if (entry) {
    RequireOwnSetter(request.key, *entry);
    if (*type != TypeOf(*entry))
      Fail(kUsage, request.key + " holds " + TypeName(TypeOf(*entry)) + " values, not " + request.type);
    RequireCount(request.key, *entry, request.words.size());
  }
  Value value = ValueOrUsage(request.key, *type, request.words);
  // What the application's writes may not store, an administrator may not deploy either.
  if (const ZELSettingDeclaration* declaration = DeclarationOf(*session, request.key)) {
    RequireDeclaredValue(*declaration, value);
  } else if (!entry && session->repository().AreDeclarationsComplete()) {
    // Deployed all the same (the module that reads it may not be installed here), but said.
    const std::string nearest = NearestDeclared(*session, request.key);
    ReportError("note: no declaration names " + request.key +
                (nearest.empty() ? "" : " (did you mean " + nearest + "?)") + ": nothing installed here reads it");
  }
  const int lock = request.locked     ? ZELSettingFile::Lock
                   : request.unlocked ? ZELSettingFile::Unlock
                                      : ZELSettingFile::KeepLock;
  // The key, then its size key with the list's length: the application reads both.
  std::vector<std::string> keys{request.key}, texts{ValueText(value)};
  if (const zel::settings::CatalogueEntry* size = entry ? zel::settings::SizeOf(*entry) : nullptr) {
    keys.emplace_back(size->key);
    const auto length = static_cast<int>(value.GetCount());
    texts.push_back(ValueText(NumbersValue(&length, 1)));
  }
  std::vector<const char*> keyArgs, textArgs;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keyArgs.push_back(keys[i].c_str());
    textArgs.push_back(texts[i].c_str());
  }
  ZELUnicodeString error;
  std::vector<ZELSettingFile::EditOutcome> done(keys.size());
  EditOrFail(path, request.key,
             ZELSettingFile::SetAdminEntries(path.c_str(), static_cast<int>(keys.size()), keyArgs.data(),
                                             textArgs.data(), lock, done.data(), error),
             error);
  for (std::size_t i = 0; i < keys.size(); ++i)
    std::cout << path << ':' << done[i].line << ": " << keys[i] << " = " << texts[i]
              << (done[i].locked ? " locked" : "") << " ("
              << (i == 0 ? LockNote(request, done[0]) : "beside " + keys[0]) << ")\n";
  return kSuccess;
}

ExitStatus RunAdminUnlock(const std::string& repository, const AdminRequest& request) {
  const std::string path = AdminFile(repository, request);
  const PairKeys keys(repository, request.key);
  ZELUnicodeString error;
  std::vector<ZELSettingFile::EditOutcome> outcomes(static_cast<std::size_t>(keys.count()));
  EditOrFail(path, request.key,
             ZELSettingFile::UnlockAdminEntries(path.c_str(), keys.count(), keys.data(), outcomes.data(), error),
             error);
  ZELSettingFile::EditOutcome& done = outcomes[0];
  for (std::size_t i = 1; i < outcomes.size(); ++i) done.lines += outcomes[i].lines;
  if (done.lines == 0)
    std::cout << path << ':' << done.line << ": " << request.key << " was not locked; nothing changed\n";
  else
    std::cout << path << ':' << done.line << ": " << request.key << " unlocked (" << LineCount(done.lines) << ")\n";
  return kSuccess;
}

ExitStatus RunAdminRemove(const std::string& repository, const AdminRequest& request) {
  const std::string path = AdminFile(repository, request);
  const PairKeys keys(repository, request.key);
  ZELUnicodeString error;
  std::vector<ZELSettingFile::EditOutcome> outcomes(static_cast<std::size_t>(keys.count()));
  EditOrFail(path, request.key,
             ZELSettingFile::RemoveAdminEntries(path.c_str(), keys.count(), keys.data(), outcomes.data(), error),
             error);
  ZELSettingFile::EditOutcome& done = outcomes[0];
  for (std::size_t i = 1; i < outcomes.size(); ++i) done.lines += outcomes[i].lines;
  std::cout << path << ": " << request.key << " removed (" << LineCount(done.lines) << ")\n";
  return kSuccess;
}

}  // namespace zelsettings
