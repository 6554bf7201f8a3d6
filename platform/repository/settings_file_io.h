// The settings platform's only door to the file system. Every call is counted and can be made
// to fail by the test seam (zel::testing::FailFileCall), so that tests reach every failure path
// of loading and saving. Calls return what the system call returns and set errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace zel::io {

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* buffer, size_t size);
ssize_t Pread(int fd, void* buffer, size_t size, off_t offset);
ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t offset);
int Fsync(int fd);
// Starts writing fd's dirty pages out without waiting, so that work done before its fsync
// overlaps the device's; a hint only (0 where the system has no such call).
int StartWriteback(int fd);
int Close(int fd);
int Fstat(int fd, struct stat* info);
int Stat(const char* path, struct stat* info);
int Lstat(const char* path, struct stat* info);
int Fchmod(int fd, mode_t mode);
int Fchown(int fd, uid_t owner, gid_t group);
// Whether this process, as its effective user and groups, may access path in mode (R_OK, W_OK,
// X_OK): 0, or -1 with errno (EACCES, EROFS, ...). The kernel's own answer, ACLs included.
int Access(const char* path, int mode);
int Rename(const char* from, const char* to);
// rename(2) that swaps the two names (RENAME_EXCHANGE), and one that fails with EEXIST when `to`
// exists (RENAME_NOREPLACE). EINVAL (or ENOSYS) where the file system or kernel has neither.
int Exchange(const char* a, const char* b);
int RenameNoReplace(const char* from, const char* to);
int Unlink(const char* path);
int Link(const char* from, const char* to);
int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int Mkdir(const char* path, mode_t mode);
ssize_t Readlink(const char* path, char* buffer, size_t size);
// Lock files. Open-file-description locks belong to the open file, which a child made by
// fork() shares: so every descriptor opened here is closed in a child at once (pthread_atfork),
// and the lock stays its parent's alone, released when the parent closes it. A lock file is
// opened and closed only through these two (the close unlocks first, so that a child forked
// during it holds no lock either).
int OpenLockFile(const char* path, int flags, mode_t mode);
void CloseLockFile(int fd);
// A non-blocking whole-file write lock (F_OFD_SETLK); 0, or -1 with errno EAGAIN when held.
int TryLockFile(int fd);
// Names in a folder; -1 when it cannot be listed.
int ListFolder(const char* path, std::vector<std::string>& names);

// Identity of a file's content as the file system tells it: a rewrite by rename or in place
// changes at least one field.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  long long mtimeNs = 0;
  long long ctimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& info);

// An unnamed regular file in folder (O_TMPFILE), for writing; -1 with errno, EOPNOTSUPP where
// the file system cannot make one (then a named temporary file must do).
int OpenUnnamedFile(const std::string& folder, mode_t mode);
// Gives the unnamed file open as fd the name path (which must not exist yet).
int LinkUnnamedFile(int fd, const std::string& path);
// Writes all bytes, retrying short writes; -1 with errno on failure.
int WriteAll(int fd, const char* data, size_t size);
// Creates path and its missing parents with the given mode.
int MakeFolders(const std::string& path, mode_t mode);

}  // namespace zel::io
