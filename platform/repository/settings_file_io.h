// What the settings platform's files need beyond single calls of its Env (settings_env.h): lock
// files that a child made by fork() never holds, unnamed temporary files, whole writes, folders
// made with their parents, and the identity of a file's content.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "settings_env.h"

namespace zel::io {

// Lock files. Open-file-description locks belong to the open file, which a child made by
// fork() shares: so every descriptor opened here is closed in a child at once (pthread_atfork),
// and the lock stays its parent's alone, released when the parent closes it. A lock file is
// opened and closed only through these two (the close unlocks first, so that a child forked
// during it holds no lock either).
int OpenLockFile(Env& env, const char* path, int flags, mode_t mode);
void CloseLockFile(Env& env, int fd);
// A non-blocking whole-file write lock; 0, or -1 with errno EAGAIN when held.
int TryLockFile(Env& env, int fd);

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
int OpenUnnamedFile(Env& env, const std::string& folder, mode_t mode);
// Gives the unnamed file open as fd the name path (which must not exist yet).
int LinkUnnamedFile(Env& env, int fd, const std::string& path);
// Writes all bytes, going on after short writes; -1 with errno on failure.
int WriteAll(Env& env, int fd, const char* data, size_t size);
// Creates path and its missing parents with the given mode.
int MakeFolders(Env& env, const std::string& path, mode_t mode);

}  // namespace zel::io
