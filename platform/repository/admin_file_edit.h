// What keeps an edit of an admin file safe, for ZELSettingFile and the saver's EditFileContent
// (every look at a file through the Env given):
// - a symbolic link in place of the file or of its lock file is refused, never followed (an
//   administrator, often root, must not be led into replacing some other file);
// - a new folder is 0755 and a new file 0644 whatever the umask, so every user reads them;
// - a rewrite keeps the file's group and mode, and a new file takes its folder's group, so that
//   administrators who share a folder through a group go on sharing the file;
// - the lock file takes the settings file's group (a new file's: its folder's) and lets everyone
//   who may rewrite the file (write it, or replace it in its folder) take the lock;
// - an administrator who cannot replace the file in its folder, keep its group or take its lock
//   is told so before anything is touched.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "settings_env.h"

namespace zel::settings {

struct EditOptions {
  bool inPlace = false;    // refuse links instead of following them to their target
  mode_t newFileMode = 0;  // a new file's mode; 0: the default, after the umask
  bool keepGroup = false;  // a rewrite keeps the file's group (or fails); a new file takes newFileGroup
  gid_t newFileGroup = static_cast<gid_t>(-1);  // -1: the group the system gives it
  bool shareLock = false;                       // give the lock file lockMode and lockGroup
  mode_t lockMode = 0600;
  gid_t lockGroup = static_cast<gid_t>(-1);  // -1: keep the group it gets
};

// The options for an edit of the admin file at path: in place, new files 0644 in their folder's
// group, rewrites in the file's group, the lock shared as the file (or, for a new file, its
// folder) allows.
EditOptions AdminEditOptions(io::Env& env, const std::string& path);

// Before an edit of the admin file at path, in a folder that exists: whether this process may do
// what the edit does (a new file beside it, renamed over it, in its group, under its lock file).
// False with a plain reason naming the folder or file that stops it and who could change that.
bool MayReplaceAdminFile(io::Env& env, const std::string& path, std::string& error);

// Creates folder and its missing parents, each 0755 whatever the umask. 0, or -1 with errno.
int MakeAdminFolders(io::Env& env, const std::string& folder);

// Gives the open lock file the mode and group of options (best effort: only its owner or root
// can change them; a lock that cannot be shared still locks).
void ShareLockFile(io::Env& env, int fd, const EditOptions& options);

// Under the lock, before the file is read: refuses a symbolic link (or anything but a regular
// file) at path; seen receives its status (st_ino 0 when there is none). False with the reason.
bool RefuseLinkedFile(io::Env& env, const std::string& path, struct stat& seen, std::string& error);
// After the read: the file read (null when there was none) must be the one seen before.
bool SameFileAsSeen(const std::string& path, const struct stat& seen, const struct stat* read, std::string& error);

}  // namespace zel::settings
