#include "settings_file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "zel_test_seams.h"

namespace zel::io {

namespace {

std::atomic<int> g_untilFailure{0};
std::atomic<int> g_failureErrno{0};
std::atomic<int> g_seen{0};
std::atomic<int> g_untilHook{0};
std::atomic<void (*)(void*)> g_hook{nullptr};
std::atomic<void*> g_hookContext{nullptr};

// True when this call must fail (errno set): the armed call of the test seam.
bool Injected() {
  g_seen.fetch_add(1, std::memory_order_relaxed);
  if (g_untilHook.load(std::memory_order_relaxed) != 0 && g_untilHook.fetch_sub(1, std::memory_order_relaxed) == 1)
    if (auto hook = g_hook.exchange(nullptr)) hook(g_hookContext.load());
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

// Calls that a signal can interrupt (on network and user-space file systems too) are made again.
template <class Call>
auto Retried(Call call) {
  decltype(call()) result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

int Fsync(int fd) {
  return Injected() ? -1 : Retried([&] { return ::fsync(fd); });
}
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
int Fstat(int fd, struct stat* info) {
  return Injected() ? -1 : Retried([&] { return ::fstat(fd, info); });
}
int Stat(const char* path, struct stat* info) {
  return Injected() ? -1 : Retried([&] { return ::stat(path, info); });
}
int Lstat(const char* path, struct stat* info) {
  return Injected() ? -1 : Retried([&] { return ::lstat(path, info); });
}
int Fchmod(int fd, mode_t mode) {
  return Injected() ? -1 : Retried([&] { return ::fchmod(fd, mode); });
}
int Fchown(int fd, uid_t owner, gid_t group) {
  return Injected() ? -1 : Retried([&] { return ::fchown(fd, owner, group); });
}
int Access(const char* path, int mode) {
  return Injected() ? -1 : Retried([&] { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); });
}
int Rename(const char* from, const char* to) {
  return Injected() ? -1 : Retried([&] { return ::rename(from, to); });
}
int Exchange(const char* a, const char* b) {
  return Injected() ? -1 : Retried([&] { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); });
}
int RenameNoReplace(const char* from, const char* to) {
  return Injected() ? -1 : Retried([&] { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); });
}
int Unlink(const char* path) {
  return Injected() ? -1 : Retried([&] { return ::unlink(path); });
}
int Link(const char* from, const char* to) {
  return Injected() ? -1 : Retried([&] { return ::link(from, to); });
}
int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return Injected() ? -1 : Retried([&] { return ::linkat(fromFolder, from, toFolder, to, flags); });
}
int Mkdir(const char* path, mode_t mode) {
  return Injected() ? -1 : Retried([&] { return ::mkdir(path, mode); });
}
ssize_t Readlink(const char* path, char* buffer, size_t size) {
  return Injected() ? -1 : Retried([&] { return ::readlink(path, buffer, size); });
}

namespace {

// The lock files' descriptors open in this process, as fd + 1 (0: a free slot); lock-free, so
// that the handler that runs in a child after fork() reads them whatever a thread of the parent
// was doing. Saves at once beyond the slots (one per repository saving) go unrecorded: a child
// forked then would hold that lock until it exits.
constexpr int kLockSlots = 256;
std::atomic<int> g_lockDescriptors[kLockSlots];

// In a child right after fork(): its copies of the parent's lock files go, and with them every
// hold of the child on the parent's locks. Only async-signal-safe calls.
void CloseLockFilesInChild() {
  for (std::atomic<int>& slot : g_lockDescriptors)
    if (int held = slot.exchange(0, std::memory_order_relaxed)) ::close(held - 1);
}

const bool kChildHandlerInstalled = [] { return ::pthread_atfork(nullptr, nullptr, CloseLockFilesInChild) == 0; }();

int SetLock(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  // Open-file-description locks belong to this descriptor, not to the process: closing another
  // descriptor of the same file elsewhere in the process does not drop them.
  int result = Retried([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
  if (result < 0 && errno == EINVAL) result = Retried([&] { return ::fcntl(fd, F_SETLK, &lock); });
#else
  int result = Retried([&] { return ::fcntl(fd, F_SETLK, &lock); });
#endif
  return result;
}

}  // namespace

int OpenLockFile(const char* path, int flags, mode_t mode) {
  int fd = Open(path, flags, mode);
  if (fd < 0 || !kChildHandlerInstalled) return fd;
  for (std::atomic<int>& slot : g_lockDescriptors) {
    int free = 0;
    if (slot.compare_exchange_strong(free, fd + 1, std::memory_order_relaxed)) break;
  }
  return fd;
}

void CloseLockFile(int fd) {
  SetLock(fd, F_UNLCK);
  for (std::atomic<int>& slot : g_lockDescriptors) {
    int mine = fd + 1;
    if (slot.compare_exchange_strong(mine, 0, std::memory_order_relaxed)) break;
  }
  Close(fd);
}

int TryLockFile(int fd) {
  if (Injected()) return -1;
  int result = SetLock(fd, F_WRLCK);
  if (result < 0 && errno == EACCES) errno = EAGAIN;
  return result;
}

int ListFolder(const char* path, std::vector<std::string>& names) {
  if (Injected()) return -1;
  DIR* dir;
  do dir = ::opendir(path);
  while (!dir && errno == EINTR);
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

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity id;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  id.size = info.st_size;
  id.mtimeNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  id.ctimeNs = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
  return id;
}

FileReader::~FileReader() {
  if (fd_ >= 0) Close(fd_);
}

ReadResult FileReader::Open(const std::string& path, bool followLinks) {
  // Non-blocking, so that a pipe put in the file's place is refused instead of waited on.
  fd_ = io::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
  if (fd_ < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  int error = 0;
  if (Fstat(fd_, &info_) < 0)
    error = errno;
  else if (!S_ISREG(info_.st_mode))
    error = S_ISDIR(info_.st_mode) ? EISDIR : EINVAL;
  if (error) {
    Close(fd_);
    fd_ = -1;
    errno = error;
    return ReadResult::Failed;
  }
  // A small file is read in one piece of its own size (and one more read that finds its end).
  buffer_.resize(std::min<std::size_t>(static_cast<std::size_t>(info_.st_size) + 1, kPiece));
  return ReadResult::Ok;
}

bool FileReader::Next(std::string_view& piece) {
  skipped_ = false;
  if (failed_) return false;
  // What the last piece left (the start of a line) moves to the front.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  for (;;) {
    if (atEnd_ || end_ == buffer_.size()) {
      const void* found = end_ ? ::memrchr(buffer_.data(), '\n', end_) : nullptr;
      std::size_t cut = atEnd_  ? end_
                        : found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) + 1
                                : 0;
      if (cut > 0) {
        piece = std::string_view(buffer_.data(), cut);
        start_ = cut;
        ++pieces_;
        return true;
      }
      if (atEnd_) return false;
      // One line fills the buffer. A comment is skipped at once; an entry may grow the buffer
      // up to kMaxLine, and is skipped beyond.
      std::size_t first = 0;
      while (first < end_ && (buffer_[first] == ' ' || buffer_[first] == '\t')) ++first;
      bool comment = first < end_ && buffer_[first] == '#';
      if (comment || buffer_.size() >= kMaxLine) {
        skipped_ = skippedAny_ = true;
        skippedComment_ = comment;
        if (!SkipLine()) return false;
        piece = std::string_view();
        return true;
      }
      buffer_.resize(std::min(buffer_.size() * 2, kMaxLine));
    }
    ssize_t n = Read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0) {
      failed_ = true;
      return false;
    }
    if (n == 0) atEnd_ = true;
    hash_.Add(std::string_view(buffer_.data() + end_, static_cast<std::size_t>(n)));
    end_ += static_cast<std::size_t>(n);
    total_ += n;
  }
}

// Drops the buffer's bytes and reads on to the end of the line; what follows it stays.
bool FileReader::SkipLine() {
  for (;;) {
    ssize_t n = Read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) {
      failed_ = true;
      return false;
    }
    end_ = static_cast<std::size_t>(n);
    total_ += n;
    hash_.Add(std::string_view(buffer_.data(), end_));
    if (n == 0) {
      atEnd_ = true;
      return true;
    }
    if (const void* newline = std::memchr(buffer_.data(), '\n', end_)) {
      start_ = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data()) + 1;
      return true;
    }
  }
}

bool FileReader::TakeSolePiece(std::string& out) {
  if (pieces_ != 1 || skippedAny_ || !atEnd_ || start_ != end_) return false;
  buffer_.resize(end_);
  out.swap(buffer_);
  buffer_.clear();
  start_ = end_ = 0;
  return true;
}

std::uint64_t FileReader::Hash() const noexcept { return hash_.Finish(); }

bool FileReader::Steady() {
  struct stat now;
  if (Fstat(fd_, &now) < 0) return false;
  return now.st_size == info_.st_size && total_ == info_.st_size && now.st_mtim.tv_sec == info_.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == info_.st_mtim.tv_nsec && now.st_ctim.tv_sec == info_.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == info_.st_ctim.tv_nsec;
}

ReadResult ReadWholeFile(const std::string& path, std::string& content, FileIdentity* identity, struct stat* status,
                         bool followLinks) {
  // A file that changes while it is read (a writer editing it in place) is read again.
  for (int attempt = 0;; ++attempt) {
    content.clear();
    FileReader reader;
    ReadResult opened = reader.Open(path, followLinks);
    if (opened != ReadResult::Ok) return opened;
    content.reserve(static_cast<std::size_t>(reader.Info().st_size));
    std::string_view piece;
    while (reader.Next(piece)) {
      if (reader.SkippedLine() && !reader.SkippedComment()) {
        errno = EFBIG;
        return ReadResult::Failed;
      }
      content.append(reader.SkippedLine() ? std::string_view("#\n") : piece);
    }
    if (reader.Failed()) {
      int saved = errno;
      content.clear();
      errno = saved;
      return ReadResult::Failed;
    }
    if (!reader.Steady()) {
      if (attempt < kSteadyReadAttempts) continue;
      content.clear();
      errno = EAGAIN;
      return ReadResult::Failed;
    }
    if (identity) *identity = IdentityOf(reader.Info());
    if (status) *status = reader.Info();
    return ReadResult::Ok;
  }
}

int OpenUnnamedFile(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
  int fd = Open(folder.c_str(), O_TMPFILE | O_WRONLY, mode);
  // Kernels and file systems without unnamed files answer in several ways.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
  return fd;
#else
  (void)folder;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int LinkUnnamedFile(int fd, const std::string& path) {
  // AT_EMPTY_PATH needs a privilege; the file's entry under /proc serves every user.
  if (LinkAt(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return LinkAt(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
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

void RunAtFileCall(int nth, void (*hook)(void*), void* context) noexcept {
  io::g_seen.store(0, std::memory_order_relaxed);
  io::g_hookContext.store(context);
  io::g_hook.store(nth > 0 ? hook : nullptr);
  io::g_untilHook.store(nth > 0 ? nth : 0, std::memory_order_relaxed);
}

}  // namespace zel::testing
