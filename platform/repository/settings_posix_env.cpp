// The system's Env: each call is the system call it names, made again when a signal interrupts
// it (on network and user-space file systems too), in the one loop below.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "settings_env.h"

namespace zel::io {

namespace {

// Made again while it fails with EINTR. A call fails with a negative number or a null pointer.
template <class Call>
auto Retried(Call call) {
  for (;;) {
    auto result = call();
    if constexpr (std::is_pointer_v<decltype(result)>) {
      if (result || errno != EINTR) return result;
    } else {
      if (result >= 0 || errno != EINTR) return result;
    }
  }
}

class Posix final : public Env {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return Retried([&] { return ::open(path, flags | O_CLOEXEC, mode); });
  }
  ssize_t Read(int fd, void* buffer, size_t size) override {
    return Retried([&] { return ::read(fd, buffer, size); });
  }
  ssize_t Write(int fd, const void* buffer, size_t size) override {
    return Retried([&] { return ::write(fd, buffer, size); });
  }
  ssize_t Pread(int fd, void* buffer, size_t size, off_t offset) override {
    return Retried([&] { return ::pread(fd, buffer, size, offset); });
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t offset) override {
    return Retried([&] { return ::pwrite(fd, buffer, size, offset); });
  }
  int Fsync(int fd) override {
    return Retried([&] { return ::fsync(fd); });
  }
  int StartWriteback(int fd) override {
#ifdef SYNC_FILE_RANGE_WRITE
    return Retried([&] { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
#else
    (void)fd;
    return 0;
#endif
  }
  // Never made again: on Linux the descriptor is released even when close reports EINTR.
  int Close(int fd) override { return ::close(fd); }
  int Fstat(int fd, struct stat* info) override {
    return Retried([&] { return ::fstat(fd, info); });
  }
  int Fchmod(int fd, mode_t mode) override {
    return Retried([&] { return ::fchmod(fd, mode); });
  }
  int Fchown(int fd, uid_t owner, gid_t group) override {
    return Retried([&] { return ::fchown(fd, owner, group); });
  }
  int SetLock(int fd, short type) override {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    // Open-file-description locks belong to this descriptor, not to the process: closing another
    // descriptor of the same file elsewhere in the process does not drop them.
    int result = Retried([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
    if (result < 0 && errno == EINVAL) result = Retried([&] { return ::fcntl(fd, F_SETLK, &lock); });
    return result;
#else
    return Retried([&] { return ::fcntl(fd, F_SETLK, &lock); });
#endif
  }

  int Stat(const char* path, struct stat* info) override {
    return Retried([&] { return ::stat(path, info); });
  }
  int Lstat(const char* path, struct stat* info) override {
    return Retried([&] { return ::lstat(path, info); });
  }
  int Statfs(const char* path, struct statfs* info) override {
    return Retried([&] { return ::statfs(path, info); });
  }
  int Access(const char* path, int mode) override {
    return Retried([&] { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); });
  }
  ssize_t Readlink(const char* path, char* buffer, size_t size) override {
    return Retried([&] { return ::readlink(path, buffer, size); });
  }
  int RealPath(const char* path, std::string& resolved) override {
    std::unique_ptr<char, decltype(&::free)> found(Retried([&] { return ::realpath(path, nullptr); }), &::free);
    if (!found) return -1;
    resolved = found.get();
    return 0;
  }
  int WorkingFolder(std::string& folder) override {
    std::string buffer(PATH_MAX, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
      if (errno != ERANGE) return -1;
      buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    folder = std::move(buffer);
    return 0;
  }
  int Rename(const char* from, const char* to) override {
    return Retried([&] { return ::rename(from, to); });
  }
  int Exchange(const char* a, const char* b) override {
    return Retried([&] { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); });
  }
  int RenameNoReplace(const char* from, const char* to) override {
    return Retried([&] { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); });
  }
  int Unlink(const char* path) override {
    return Retried([&] { return ::unlink(path); });
  }
  int Link(const char* from, const char* to) override {
    return Retried([&] { return ::link(from, to); });
  }
  int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) override {
    return Retried([&] { return ::linkat(fromFolder, from, toFolder, to, flags); });
  }
  int Mkdir(const char* path, mode_t mode) override {
    return Retried([&] { return ::mkdir(path, mode); });
  }
  int ListFolder(const char* path, std::vector<std::string>& names) override {
    DIR* dir = Retried([&] { return ::opendir(path); });
    if (!dir) return -1;
    // Closed however the listing ends, also when memory for a name runs out.
    std::unique_ptr<DIR, int (*)(DIR*)> open(dir, &::closedir);
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (!entry) break;
      names.emplace_back(entry->d_name);
    }
    int error = errno;
    open.reset();
    errno = error;
    return error ? -1 : 0;
  }

  int WatchInit() override { return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }
  int AddWatch(int fd, const char* path, std::uint32_t mask) override {
    return Retried([&] { return ::inotify_add_watch(fd, path, mask); });
  }
  int RemoveWatch(int fd, int wd) override { return ::inotify_rm_watch(fd, wd); }

  int RandomBytes(void* buffer, size_t size) override {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
      ssize_t n = Retried([&] { return ::getrandom(bytes, size, 0); });
      if (n < 0) return -1;
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
  std::time_t TimeOfDay() override { return std::time(nullptr); }
  void SleepFor(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Env& PosixEnv() noexcept {
  // Made without allocating and never destroyed: a repository may still save while the
  // process's statics are destroyed.
  static union Kept {
    Kept() : env() {}
    ~Kept() {}  // NOLINT(modernize-use-equals-default): "= default" would destroy the member
    Posix env;
  } kept;
  return kept.env;
}

}  // namespace zel::io
