/*
 * Works out the modes and groups an admin file edit uses, and stops edits that cannot or must not
 * go ahead. AdminEditOptions derives the settings from the file and its folder, and ShareLockFile
 * applies the lock's part to an open descriptor. MayReplaceAdminFile tests permissions beforehand.
 * RefuseLinkedFile then records which file is at the path, and SameFileAsSeen compares that record
 * with the file actually read, so both need the same stat and must run in that order.
 */
#include "admin_file_edit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "account_names.h"
#include "path_parts.h"
#include "settings_file_io.h"

namespace zel::settings {

namespace {

constexpr mode_t kAdminFileMode = 0644;
constexpr mode_t kAdminFolderMode = 0755;

}  // namespace

EditOptions AdminEditOptions(io::Env& env, const std::string& path) {
  EditOptions options;
  options.inPlace = true;
  options.newFileMode = kAdminFileMode;
  options.shareLock = true;
  options.keepGroup = true;
  struct stat file, folder;
  const bool hasFile = env.Lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
  const bool hasFolder = env.Stat(FolderOf(path).c_str(), &folder) == 0;
  // An edit replaces the file by a rename, so whoever may write its folder may rewrite it too.
  const mode_t writers = (hasFile ? file.st_mode : kAdminFileMode) | (hasFolder ? folder.st_mode : 0);
  // The lock gives read and write together, as MayReplaceAdminFile asks for both. A 0644 file in a
  // 0775 folder is group-writable through its folder, so its lock gets 0660; write for others on
  // either one makes it 0666.
  options.lockMode = 0600 | ((writers & S_IWGRP) ? 0060 : 0) | ((writers & S_IWOTH) ? 0006 : 0);
  if (hasFolder) options.newFileGroup = folder.st_gid;
  options.lockGroup = hasFile ? file.st_gid : options.newFileGroup;
  return options;
}

namespace {

// "alice (uid 1001), group zeladmins (gid 1002), mode 0664"
std::string Describe(const struct stat& info) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return "owner " + UserName(info.st_uid) + ", group " + GroupName(info.st_gid) + ", mode " + mode;
}

// Whether this process is in group (its effective group or one of its supplementary groups).
bool InGroup(gid_t group) {
  // The effective group is compared first because getgroups need not include it.
  if (getegid() == group) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // If this second call fails it returns -1, the loop does not run, and the answer is false.
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  return false;
}

}  // namespace

bool MayReplaceAdminFile(io::Env& env, const std::string& path, std::string& error) {
  const std::string folder = FolderOf(path);
  const std::string who = "this user, " + UserName(geteuid()) + ",";
  struct stat folderInfo, file, lock;
  if (env.Stat(folder.c_str(), &folderInfo) < 0) return true;  // the edit reports what it meets
  if (env.Access(folder.c_str(), W_OK | X_OK) < 0) {
    error = "cannot edit " + path + ": an edit writes the new content beside the file and renames it over the " +
            "file, and " + who + " may not write its folder " + folder + " (" + Describe(folderInfo) +
            "): " + std::strerror(errno) + "; permission to write the file alone is not enough";
    return false;
  }
  const bool root = geteuid() == 0;
  if (env.Lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && !root) {
    // In a sticky folder, write permission is not enough to rename over another user's file.
    if ((folderInfo.st_mode & S_ISVTX) && file.st_uid != geteuid() && folderInfo.st_uid != geteuid()) {
      error = "cannot edit " + path + " (" + Describe(file) + "): its folder " + folder + " (" + Describe(folderInfo) +
              ") is sticky, so only the file's owner, the folder's owner or root may " + "replace the file, and " +
              who + " is none of them";
      return false;
    }
    // A new file takes the folder's group when the folder is setgid, otherwise the process's own.
    // Only when that differs from the old file's group must the edit change it, which a user other
    // than root can do only towards a group they belong to.
    const gid_t given = (folderInfo.st_mode & S_ISGID) ? folderInfo.st_gid : getegid();
    if (file.st_gid != given && !InGroup(file.st_gid)) {
      error = "cannot edit " + path + " (" + Describe(file) + "): an edit keeps the file's group, and " + who +
              " is not in the group " + GroupName(file.st_gid) +
              "; its owner or root can give the file a group of this user's (chgrp), or root can edit it";
      return false;
    }
  }
  // A lock file that does not exist yet is no obstacle here.
  const std::string lockPath = path + ".lock";
  if (env.Lstat(lockPath.c_str(), &lock) == 0 && S_ISREG(lock.st_mode) &&
      env.Access(lockPath.c_str(), R_OK | W_OK) < 0) {
    error = "cannot edit " + path + ": every edit takes its lock file " + lockPath + " (" + Describe(lock) +
            "), which " + who + " may not open: " + std::strerror(errno) +
            "; its owner or root can give the lock file the settings file's group (chgrp) and mode 0660, "
            "or remove it while nobody edits the file";
    return false;
  }
  return true;
}

int MakeAdminFolders(io::Env& env, const std::string& folder) {
  struct stat info;
  if (env.Stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 0;
    errno = ENOTDIR;
    return -1;
  }
  if (errno != ENOENT) return -1;
  const std::string parent = FolderOf(folder);
  // Parents are made first: with only /a present, /a/b/c makes /a/b and then c. The comparison
  // ends the recursion where a path is its own parent.
  if (parent != folder && MakeAdminFolders(env, parent) < 0) return -1;
  // EEXIST means someone else created the folder since the check above; it counts as success and
  // its mode is left alone.
  if (env.Mkdir(folder.c_str(), kAdminFolderMode) < 0) return errno == EEXIST ? 0 : -1;
  // mkdir applies the umask; the folder must be readable by every user all the same.
  int fd = env.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
  if (fd < 0) return -1;
  int status = env.Fchmod(fd, kAdminFolderMode);
  // Close may change errno, and the caller needs the one from Fchmod.
  int saved = errno;
  env.Close(fd);
  errno = saved;
  return status;
}

void ShareLockFile(io::Env& env, int fd, const EditOptions& options) {
  if (!options.shareLock) return;
  struct stat info;
  if (env.Fstat(fd, &info) < 0) return;
  // The uid of -1 leaves the owner unchanged.
  if (options.lockGroup != static_cast<gid_t>(-1) && info.st_gid != options.lockGroup)
    env.Fchown(fd, static_cast<uid_t>(-1), options.lockGroup);
  if ((info.st_mode & 07777) != options.lockMode) env.Fchmod(fd, options.lockMode);
}

bool RefuseLinkedFile(io::Env& env, const std::string& path, struct stat& seen, std::string& error) {
  if (env.Lstat(path.c_str(), &seen) < 0) {
    if (errno != ENOENT) {
      error = "cannot examine " + path + ": " + std::strerror(errno);
      return false;
    }
    // Inode 0 stands for "no file" and is what SameFileAsSeen tests for.
    seen.st_ino = 0;
    return true;
  }
  if (S_ISLNK(seen.st_mode)) {
    error = path + " is a symbolic link: admin files are edited only in place, never through a link";
    return false;
  }
  if (!S_ISREG(seen.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  return true;
}

bool SameFileAsSeen(const std::string& path, const struct stat& seen, const struct stat* read, std::string& error) {
  // Device and inode are compared together, since inode numbers repeat across file systems. A file
  // that appeared after the look (inode 0, read not null) or vanished (inode set, read null) also
  // counts as replaced. Content rewritten within the same inode is not detected.
  const bool same =
      read ? seen.st_ino != 0 && seen.st_dev == read->st_dev && seen.st_ino == read->st_ino : seen.st_ino == 0;
  if (!same) error = path + " was replaced while it was being edited; nothing was changed";
  return same;
}

}  // namespace zel::settings
