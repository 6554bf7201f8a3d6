// Where a repository's files live, from the environment at the time it is opened:
// - user folder: $ZEL_USER_SETTINGS_PATH, else ${XDG_CONFIG_HOME:-$HOME/.config}/zel/settings
// - admin folders, most authoritative first: the mandatory folder, fixed when the library is
//   built (ZEL_MANDATORY_SETTINGS_DIR) and moved by no variable, then $ZEL_ADMIN_SETTINGS_PATH
//   split at ':' (empty components skipped); unset means /etc/zel/settings, empty means none.
// A repository's file in a folder is <folder>/<name>.settings.
// - declaration folders, the first one's files first: $ZEL_SCHEMA_PATH split at ':' (for
//   development), then share/zel/schemas under the prefix the library is installed in (found
//   from the library's own file), then the same under the prefix it was built for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings_env.h"

namespace zel::settings {

// Empty when the name is valid, else why not: 1-64 of letters, digits, '_', '-', '.', not
// starting with '.'. A valid name can never reach outside its folder.
std::string RepositoryNameProblem(std::string_view name);

enum class AdminLayerKind { Mandatory, Named, BuiltIn };  // BuiltIn: the default of an unset path
struct AdminFolder {
  std::string path;
  AdminLayerKind kind;
};

// env: the calls that find the working folder, resolve links and compare files.
std::string UserSettingsFolder(io::Env& env);
// The mandatory folder: the one fixed when the library was built (in the test build, where a
// test moved it: test_seam_points.h).
std::string MandatorySettingsFolder();
// Every admin folder, the mandatory one first.
std::vector<AdminFolder> AdminSettingsFolders(io::Env& env);
std::vector<std::string> SplitFolderList(std::string_view list);
// env: the call that resolves the library's folder.
std::vector<std::string> DeclarationFolders(io::Env& env);
std::string SettingsFileIn(const std::string& folder, std::string_view name);

// Why a repository's user file can never be the user's: it is one of its admin layers' files
// (the same path once links and "." or ".." are resolved, or the same device and inode), or it
// lies in the mandatory folder (or below it), where only the administrator's files belong.
// Empty when it is none of these. mandatoryLayer: the index of the mandatory layer in
// adminPaths, -1 for a repository without one.
std::string UserFileClash(io::Env& env, const std::string& userPath, const std::vector<std::string>& adminPaths,
                          int mandatoryLayer);
// UserFileClash as the paths' names tell it, links and files unresolved: no call to the system.
std::string UserFileClashByName(const std::string& userPath, const std::vector<std::string>& adminPaths,
                                int mandatoryLayer);
// The reason UserFileClash gives for a user file that is the admin file at adminPath.
std::string IsAdminFileClash(const std::string& userPath, const std::string& adminPath, bool mandatory);

}  // namespace zel::settings
