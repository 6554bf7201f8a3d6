#include "settings_file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "zel_test_seams.h"

namespace zel::io {

namespace {

std::atomic<int> g_untilFailure{0};
std::atomic<int> g_failureErrno{0};
std::atomic<int> g_seen{0};

// True when this call must fail (errno set): the armed call of the test seam.
bool Injected() {
  g_seen.fetch_add(1, std::memory_order_relaxed);
  if (g_untilFailure.load(std::memory_order_relaxed) == 0) return false;
  if (g_untilFailure.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
  errno = g_failureErrno.load(std::memory_order_relaxed);
  return true;
}

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  if (Injected()) return -1;
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t Read(int fd, void* buffer, size_t size) {
  if (Injected()) return -1;
  ssize_t n;
  do n = ::read(fd, buffer, size);
  while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Write(int fd, const void* buffer, size_t size) {
  if (Injected()) return -1;
  ssize_t n;
  do n = ::write(fd, buffer, size);
  while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Pread(int fd, void* buffer, size_t size, off_t offset) {
  if (Injected()) return -1;
  ssize_t n;
  do n = ::pread(fd, buffer, size, offset);
  while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  if (Injected()) return -1;
  ssize_t n;
  do n = ::pwrite(fd, buffer, size, offset);
  while (n < 0 && errno == EINTR);
  return n;
}

int Fsync(int fd) { return Injected() ? -1 : ::fsync(fd); }
int StartWriteback(int fd) {
  if (Injected()) return -1;
#ifdef SYNC_FILE_RANGE_WRITE
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  return 0;
#endif
}
int Close(int fd) {
  // The descriptor is released even when the seam reports a failure.
  bool fail = Injected();
  int saved = errno;
  int result = ::close(fd);
  if (fail) {
    errno = saved;
    return -1;
  }
  return result;
}
int Fstat(int fd, struct stat* info) { return Injected() ? -1 : ::fstat(fd, info); }
int Stat(const char* path, struct stat* info) { return Injected() ? -1 : ::stat(path, info); }
int Lstat(const char* path, struct stat* info) { return Injected() ? -1 : ::lstat(path, info); }
int Fchmod(int fd, mode_t mode) { return Injected() ? -1 : ::fchmod(fd, mode); }
int Fchown(int fd, uid_t owner, gid_t group) { return Injected() ? -1 : ::fchown(fd, owner, group); }
int Rename(const char* from, const char* to) { return Injected() ? -1 : ::rename(from, to); }
int Unlink(const char* path) { return Injected() ? -1 : ::unlink(path); }
int Link(const char* from, const char* to) { return Injected() ? -1 : ::link(from, to); }
int Mkdir(const char* path, mode_t mode) { return Injected() ? -1 : ::mkdir(path, mode); }
ssize_t Readlink(const char* path, char* buffer, size_t size) {
  return Injected() ? -1 : ::readlink(path, buffer, size);
}

int TryLockFile(int fd) {
  if (Injected()) return -1;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  // Open-file-description locks belong to this descriptor, not to the process: closing another
  // descriptor of the same file elsewhere in the process does not drop them.
  int result = ::fcntl(fd, F_OFD_SETLK, &lock);
  if (result < 0 && errno == EINVAL) result = ::fcntl(fd, F_SETLK, &lock);
#else
  int result = ::fcntl(fd, F_SETLK, &lock);
#endif
  if (result < 0 && errno == EACCES) errno = EAGAIN;
  return result;
}

int ListFolder(const char* path, std::vector<std::string>& names) {
  if (Injected()) return -1;
  DIR* dir = ::opendir(path);
  if (!dir) return -1;
  while (struct dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return 0;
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

ReadResult ReadWholeFile(const std::string& path, std::string& content, FileIdentity* identity, struct stat* status) {
  content.clear();
  // Non-blocking, so that a pipe put in the file's place is refused instead of waited on.
  int fd = Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  struct stat info;
  if (Fstat(fd, &info) < 0) {
    int saved = errno;
    Close(fd);
    errno = saved;
    return ReadResult::Failed;
  }
  if (!S_ISREG(info.st_mode)) {
    Close(fd);
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return ReadResult::Failed;
  }
  // Exactly the size the file has, so that a large file takes one block of its own size; a
  // file that grew since is read on through a small buffer.
  content.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  char more[4096];
  for (;;) {
    bool inPlace = done < content.size();
    ssize_t n = inPlace ? Read(fd, content.data() + done, content.size() - done) : Read(fd, more, sizeof more);
    if (n < 0) {
      int saved = errno;
      Close(fd);
      content.clear();
      errno = saved;
      return ReadResult::Failed;
    }
    if (n == 0) break;
    if (!inPlace) content.append(more, static_cast<size_t>(n));
    done += static_cast<size_t>(n);
  }
  content.resize(done);
  Close(fd);
  if (identity) *identity = IdentityOf(info);
  if (status) *status = info;
  return ReadResult::Ok;
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = Write(fd, data, size);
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

int MakeFolders(const std::string& path, mode_t mode) {
  struct stat info;
  if (Stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 0;
    errno = ENOTDIR;
    return -1;
  }
  if (errno != ENOENT) return -1;
  std::string::size_type slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && MakeFolders(path.substr(0, slash), mode) < 0) return -1;
  if (Mkdir(path.c_str(), mode) < 0 && errno != EEXIST) return -1;
  return 0;
}

}  // namespace zel::io

namespace zel::testing {

void FailFileCall(int nth, int error) noexcept {
  io::g_seen.store(0, std::memory_order_relaxed);
  io::g_failureErrno.store(error, std::memory_order_relaxed);
  io::g_untilFailure.store(nth > 0 ? nth : 0, std::memory_order_relaxed);
}

int FileCallsSeen() noexcept { return io::g_seen.load(std::memory_order_relaxed); }

}  // namespace zel::testing
