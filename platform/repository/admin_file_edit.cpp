#include "admin_file_edit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings_file_io.h"

namespace zel::settings {

namespace {

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr mode_t kAdminFileMode = 0644;
constexpr mode_t kAdminFolderMode = 0755;

}  // namespace

EditOptions AdminEditOptions(const std::string& path) {
  EditOptions options;
  options.inPlace = true;
  options.newFileMode = kAdminFileMode;
  options.shareLock = true;
  struct stat file, folder;
  const bool hasFile = io::Lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
  const bool hasFolder = io::Stat(FolderOf(path).c_str(), &folder) == 0;
  // An edit replaces the file by a rename, so whoever may write its folder may rewrite it too.
  const mode_t writers = (hasFile ? file.st_mode : kAdminFileMode) | (hasFolder ? folder.st_mode : 0);
  options.lockMode = 0600 | ((writers & S_IWGRP) ? 0060 : 0) | ((writers & S_IWOTH) ? 0006 : 0);
  if (hasFile)
    options.lockGroup = file.st_gid;
  else if (hasFolder && (folder.st_mode & S_ISGID))
    options.lockGroup = folder.st_gid;  // the group a new file takes in that folder
  return options;
}

int MakeAdminFolders(const std::string& folder) {
  struct stat info;
  if (io::Stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 0;
    errno = ENOTDIR;
    return -1;
  }
  if (errno != ENOENT) return -1;
  const std::string parent = FolderOf(folder);
  if (parent != folder && MakeAdminFolders(parent) < 0) return -1;
  if (io::Mkdir(folder.c_str(), kAdminFolderMode) < 0) return errno == EEXIST ? 0 : -1;
  // mkdir applies the umask; the folder must be readable by every user all the same.
  int fd = io::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return -1;
  int status = io::Fchmod(fd, kAdminFolderMode);
  int saved = errno;
  io::Close(fd);
  errno = saved;
  return status;
}

void ShareLockFile(int fd, const EditOptions& options) {
  if (!options.shareLock) return;
  struct stat info;
  if (io::Fstat(fd, &info) < 0) return;
  if (options.lockGroup != static_cast<gid_t>(-1) && info.st_gid != options.lockGroup)
    io::Fchown(fd, static_cast<uid_t>(-1), options.lockGroup);
  if ((info.st_mode & 07777) != options.lockMode) io::Fchmod(fd, options.lockMode);
}

bool RefuseLinkedFile(const std::string& path, struct stat& seen, std::string& error) {
  if (io::Lstat(path.c_str(), &seen) < 0) {
    if (errno != ENOENT) {
      error = "cannot examine " + path + ": " + std::strerror(errno);
      return false;
    }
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
  const bool same =
      read ? seen.st_ino != 0 && seen.st_dev == read->st_dev && seen.st_ino == read->st_ino : seen.st_ino == 0;
  if (!same) error = path + " was replaced while it was being edited; nothing was changed";
  return same;
}

}  // namespace zel::settings
