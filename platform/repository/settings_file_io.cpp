#include "settings_file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zel::io {

namespace {

// The lock files' descriptors open in this process, as fd + 1 (0: a free slot); lock-free, so
// that the handler that runs in a child after fork() reads them whatever a thread of the parent
// was doing. Saves at once beyond the slots (one per repository saving) go unrecorded: a child
// forked then would hold that lock until it exits.
constexpr int kLockSlots = 256;
std::atomic<int> g_lockDescriptors[kLockSlots];

// In a child right after fork(): its copies of the parent's lock files go, and with them every
// hold of the child on the parent's locks. Only async-signal-safe calls, and the system's own:
// whatever Env opened them, they are the process's descriptors.
void CloseLockFilesInChild() {
  for (std::atomic<int>& slot : g_lockDescriptors)
    if (int held = slot.exchange(0, std::memory_order_relaxed)) ::close(held - 1);
}

const bool kChildHandlerInstalled = [] { return ::pthread_atfork(nullptr, nullptr, CloseLockFilesInChild) == 0; }();

}  // namespace

int OpenLockFile(Env& env, const char* path, int flags, mode_t mode) {
  int fd = env.Open(path, flags, mode);
  if (fd < 0 || !kChildHandlerInstalled) return fd;
  for (std::atomic<int>& slot : g_lockDescriptors) {
    int free = 0;
    if (slot.compare_exchange_strong(free, fd + 1, std::memory_order_relaxed)) break;
  }
  return fd;
}

void CloseLockFile(Env& env, int fd) {
  env.SetLock(fd, F_UNLCK);
  for (std::atomic<int>& slot : g_lockDescriptors) {
    int mine = fd + 1;
    if (slot.compare_exchange_strong(mine, 0, std::memory_order_relaxed)) break;
  }
  env.Close(fd);
}

int TryLockFile(Env& env, int fd) {
  int result = env.SetLock(fd, F_WRLCK);
  if (result < 0 && errno == EACCES) errno = EAGAIN;
  return result;
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity id;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  id.size = info.st_size;
  id.mtimeNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  id.ctimeNs = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
  return id;
}

int OpenUnnamedFile(Env& env, const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
  int fd = env.Open(folder.c_str(), O_TMPFILE | O_WRONLY, mode);
  // Kernels and file systems without unnamed files answer in several ways.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
  return fd;
#else
  (void)env;
  (void)folder;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int LinkUnnamedFile(Env& env, int fd, const std::string& path) {
  // AT_EMPTY_PATH needs a privilege; the file's entry under /proc serves every user.
  if (env.LinkAt(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return env.LinkAt(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

int WriteAll(Env& env, int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = env.Write(fd, data, size);
    if (n < 0) return -1;
    if (n == 0) {
      errno = EIO;
      return -1;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int MakeFolders(Env& env, const std::string& path, mode_t mode) {
  struct stat info;
  if (env.Stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 0;
    errno = ENOTDIR;
    return -1;
  }
  if (errno != ENOENT) return -1;
  std::string::size_type slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && MakeFolders(env, path.substr(0, slash), mode) < 0) return -1;
  if (env.Mkdir(path.c_str(), mode) < 0 && errno != EEXIST) return -1;
  return 0;
}

}  // namespace zel::io
