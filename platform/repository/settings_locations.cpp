#include "settings_locations.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ZELGetEnvValue.h"
#include "ZELSettingDiagnostics.h"
#include "path_parts.h"
#include "settings_file_format.h"
#include "test_seam_points.h"
#include "zel_build_config.h"

namespace zel::settings {

namespace {

// The variable's value, or nothing when it is not defined (an empty value is defined).
bool Environment(const char* name, std::string& value) {
  char* copy = nullptr;
  if (ZELGetEnvValue(name, &copy) != ZEL_ENV_DEFINED || !copy) return false;
  std::unique_ptr<char, decltype(&std::free)> owned(copy, &std::free);  // also when the copy below fails
  value = copy;
  return true;
}

std::string HomeFolder() {
  std::string home;
  if (Environment("HOME", home) && !home.empty()) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return "/";
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string RepositoryNameProblem(std::string_view name) {
  if (name.empty()) return "a repository name cannot be empty";
  if (name.size() > 64) return "a repository name has at most 64 characters";
  if (name.front() == '.') return "a repository name cannot start with '.'";
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return "a repository name holds only letters, digits, '_', '-' and '.'";
  }
  return {};
}

namespace {

// A relative folder is taken from the working folder now: a process that changes its working
// folder later must still find the same file.
std::string Absolute(io::Env& env, const std::string& folder) {
  if (folder.front() == '/') return folder;
  std::string cwd;
  if (env.WorkingFolder(cwd) < 0) return {};
  return (cwd == "/" ? "" : cwd) + "/" + (folder.rfind("./", 0) == 0 ? folder.substr(2) : folder);
}

}  // namespace

std::string UserSettingsFolder(io::Env& env) {
  std::string folder;
  if (Environment("ZEL_USER_SETTINGS_PATH", folder) && !folder.empty()) {
    std::string absolute = Absolute(env, folder);
    if (!absolute.empty()) return WithoutTrailingSlashes(absolute);
    ZELReportDiagnostic(("ZEL_USER_SETTINGS_PATH is the relative folder '" + folder +
                         "' and the working folder cannot be found; using the default settings folder")
                            .c_str());
  }
  std::string config;
  if (!Environment("XDG_CONFIG_HOME", config) || config.empty() || config.front() != '/')
    config = HomeFolder() + "/.config";
  return WithoutTrailingSlashes(config) + "/zel/settings";
}

std::vector<std::string> SplitFolderList(std::string_view list) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t colon = list.find(':', start);
    if (colon == std::string_view::npos) colon = list.size();
    if (colon > start) folders.push_back(WithoutTrailingSlashes(std::string(list.substr(start, colon - start))));
    start = colon + 1;
  }
  return folders;
}

std::string MandatorySettingsFolder() {
  return WithoutTrailingSlashes(seams::MandatoryFolder(ZEL_MANDATORY_SETTINGS_DIR));
}

namespace {

// The path with every link of its existing part resolved and "." and ".." taken out: the longest
// leading part that exists, resolved, and the rest as it is written, all made lexically normal.
// Made lexically normal only when no part can be resolved.
std::string Resolved(io::Env& env, const std::string& path) {
  const std::filesystem::path whole(path);
  std::vector<std::filesystem::path> parts(whole.begin(), whole.end());
  std::filesystem::path resolved;
  for (std::size_t known = parts.size(); known > 0 && resolved.empty(); --known) {
    std::filesystem::path leading;
    for (std::size_t i = 0; i < known; ++i) leading /= parts[i];
    struct stat info;
    std::string real;
    if (env.Stat(leading.c_str(), &info) != 0 || env.RealPath(leading.c_str(), real) != 0) continue;
    resolved = real;
    for (std::size_t i = known; i < parts.size(); ++i) resolved /= parts[i];
  }
  return LexicallyNormal((resolved.empty() ? whole : resolved).string());
}

bool SameFile(io::Env& env, const std::string& a, const std::string& b) {
  struct stat first, second;
  return env.Stat(a.c_str(), &first) == 0 && env.Stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

std::vector<AdminFolder> AdminSettingsFolders(io::Env& env) {
  std::vector<AdminFolder> folders{{MandatorySettingsFolder(), AdminLayerKind::Mandatory}};
  std::string list;
  if (!Environment("ZEL_ADMIN_SETTINGS_PATH", list)) {
    folders.push_back({ZEL_DEFAULT_ADMIN_SETTINGS_DIR, AdminLayerKind::BuiltIn});
    return folders;
  }
  // The mandatory folder named again is the mandatory layer, already first: a second layer of the
  // same file would take its unlocked values as another layer's.
  std::vector<std::string> named = SplitFolderList(list);
  if (named.empty()) return folders;  // nothing to tell from the mandatory folder, so nothing to resolve
  const std::string mandatory = Resolved(env, folders.front().path);
  for (std::string& folder : named) {
    if (Resolved(env, folder) == mandatory || SameFile(env, folder, folders.front().path)) continue;
    folders.push_back({std::move(folder), AdminLayerKind::Named});
  }
  return folders;
}

namespace {

// The declaration folder beside the library itself, wherever its prefix was installed (the run
// paths make the libraries and the tool relocatable alike); "" when the loader cannot say.
// Its folder is resolved first, so that ".." leaves the folder it really is in (a /lib that
// links to /usr/lib).
std::string DeclarationFolderBesideLibrary(io::Env& env) {
  static const char kInTheLibrary = 0;  // an address the loader places in the library's file
  Dl_info info{};
  if (dladdr(&kInTheLibrary, &info) == 0 || !info.dli_fname) return {};
  const std::string library = info.dli_fname;
  std::string folder;
  if (library.find('/') == std::string::npos || env.RealPath(FolderOf(library).c_str(), folder) != 0) return {};
  return (std::filesystem::path(folder) / ZEL_SCHEMA_DIR_FROM_LIBRARY).lexically_normal().string();
}

}  // namespace

std::vector<std::string> DeclarationFolders(io::Env& env) {
  std::string list;
  std::vector<std::string> folders;
  if (Environment("ZEL_SCHEMA_PATH", list)) folders = SplitFolderList(list);
  const std::string beside = DeclarationFolderBesideLibrary(env);
  if (!beside.empty()) folders.push_back(beside);
  // The same folder named twice is read once: a later one's files are hidden by the same names.
  folders.emplace_back(ZEL_INSTALLED_SCHEMA_DIR);
  return folders;
}

std::string SettingsFileIn(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  path += ".settings";
  return path;
}

std::string IsAdminFileClash(const std::string& userPath, const std::string& adminPath, bool mandatory) {
  return userPath + " is the admin file " + adminPath + (mandatory ? " of the mandatory layer" : "");
}

namespace {

// The rule of UserFileClash, with paths made comparable by resolve and files told apart by same.
template <class Resolve, class Same>
std::string ClashOf(const std::string& userPath, const std::vector<std::string>& adminPaths, int mandatoryLayer,
                    Resolve&& resolve, Same&& same) {
  if (adminPaths.empty()) return {};  // nothing it could be, and nothing to resolve
  const std::string user = resolve(userPath);
  for (std::size_t layer = 0; layer < adminPaths.size(); ++layer) {
    const std::string& admin = adminPaths[layer];
    if (resolve(admin) == user || same(userPath, admin))
      return IsAdminFileClash(userPath, admin, static_cast<int>(layer) == mandatoryLayer);
  }
  if (mandatoryLayer >= 0 && static_cast<std::size_t>(mandatoryLayer) < adminPaths.size()) {
    const std::string& file = adminPaths[static_cast<std::size_t>(mandatoryLayer)];
    const std::string mandatoryFolder = FolderOf(file);
    const std::string folder = resolve(mandatoryFolder);
    const std::string userFolder = FolderOf(user);
    if (userFolder == folder || userFolder.starts_with(folder == "/" ? folder : folder + "/"))
      return userPath + " lies in the mandatory folder " + mandatoryFolder;
  }
  return {};
}

}  // namespace

std::string UserFileClash(io::Env& env, const std::string& userPath, const std::vector<std::string>& adminPaths,
                          int mandatoryLayer) {
  return ClashOf(
      userPath, adminPaths, mandatoryLayer, [&](const std::string& path) { return Resolved(env, path); },
      [&](const std::string& a, const std::string& b) { return SameFile(env, a, b); });
}

std::string UserFileClashByName(const std::string& userPath, const std::vector<std::string>& adminPaths,
                                int mandatoryLayer) {
  return ClashOf(userPath, adminPaths, mandatoryLayer, LexicallyNormal,
                 [](const std::string&, const std::string&) { return false; });
}

}  // namespace zel::settings
