// An Env (settings_env.h) for tests: every call goes to the system's Env, except the ones a test
// arms, which fail with an errno, come back short or run a hook first. A repository opened with
// it (zel::testing::RepositoryOptions) makes every call through it, and only that repository's
// calls count: two repositories with two of these fail independently.
// - Counted: every call that can fail (the clock and sleeps are not).
// - FailCall and RunAtCall arm the nth call from now, of one kind or of any; arming either starts
//   CallsSeen from 0 again. The armed call happens once; a failed Close still releases its
//   descriptor, as the system's does.
// - Shortened reads and writes move at most the bytes given (at least one), as a pipe, a signal
//   or a network file system may; never on a watcher's descriptor, whose events the kernel hands
//   out whole.
// Safe from several threads; a hook runs on the thread that makes the call.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>

#include "settings_env.h"

namespace zel::testing {

enum class FileCall {
  Any,
  Open,
  Read,
  Write,
  Pread,
  Pwrite,
  Fsync,
  StartWriteback,
  Close,
  Fstat,
  Fchmod,
  Fchown,
  SetLock,
  Stat,
  Lstat,
  Statfs,
  Access,
  Readlink,
  RealPath,
  WorkingFolder,
  Rename,
  Exchange,
  RenameNoReplace,
  Unlink,
  Link,
  LinkAt,
  Mkdir,
  ListFolder,
  WatchInit,
  AddWatch,
  RemoveWatch,
  RandomBytes,
  Count_  // how many kinds there are
};

class FaultEnv final : public io::Env {
 public:
  explicit FaultEnv(io::Env& system = io::PosixEnv()) noexcept : system_(system) {}

  // The nth call of kind from now (1: the next) fails with error; nth 0 disarms.
  void FailCall(int nth, int error, FileCall kind = FileCall::Any);
  // Just before the nth call of kind from now, hook runs once; nth 0 disarms.
  void RunAtCall(int nth, std::function<void()> hook, FileCall kind = FileCall::Any);
  // Calls of the kind last armed (of any kind before an arming) since that arming.
  int CallsSeen() const noexcept { return seen_.load(); }
  // Every call of kind fails with error from now on; error 0 stops that.
  void FailEvery(FileCall kind, int error) noexcept;
  // Reads (Read, Pread) or writes (Write, Pwrite) move at most bytes at once from now on; 0: as
  // the system does.
  void ShortenReads(std::size_t bytes) noexcept { shortReads_.store(bytes); }
  void ShortenWrites(std::size_t bytes) noexcept { shortWrites_.store(bytes); }
  // Calls of kind since this Env was made, failed ones included.
  int Made(FileCall kind) const noexcept { return made_[static_cast<std::size_t>(kind)].load(); }

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t Write(int fd, const void* buffer, size_t size) override;
  ssize_t Pread(int fd, void* buffer, size_t size, off_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t offset) override;
  int Fsync(int fd) override;
  int StartWriteback(int fd) override;
  int Close(int fd) override;
  int Fstat(int fd, struct stat* info) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t owner, gid_t group) override;
  int SetLock(int fd, short type) override;
  int Stat(const char* path, struct stat* info) override;
  int Lstat(const char* path, struct stat* info) override;
  int Statfs(const char* path, struct statfs* info) override;
  int Access(const char* path, int mode) override;
  ssize_t Readlink(const char* path, char* buffer, size_t size) override;
  int RealPath(const char* path, std::string& resolved) override;
  int WorkingFolder(std::string& folder) override;
  int Rename(const char* from, const char* to) override;
  int Exchange(const char* a, const char* b) override;
  int RenameNoReplace(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int Link(const char* from, const char* to) override;
  int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) override;
  int Mkdir(const char* path, mode_t mode) override;
  int ListFolder(const char* path, std::vector<std::string>& names) override;
  int WatchInit() override;
  int AddWatch(int fd, const char* path, std::uint32_t mask) override;
  int RemoveWatch(int fd, int wd) override;
  int RandomBytes(void* buffer, size_t size) override;
  std::chrono::steady_clock::time_point Now() override { return system_.Now(); }
  std::time_t TimeOfDay() override { return system_.TimeOfDay(); }
  void SleepFor(std::chrono::microseconds duration) override { system_.SleepFor(duration); }

 private:
  // Counts a call of kind, runs the armed hook, and tells whether it must fail (errno set).
  bool Fails(FileCall kind);
  bool Watching(int fd);
  std::size_t Shortened(std::size_t size, const std::atomic<std::size_t>& limit) const noexcept;

  io::Env& system_;
  std::array<std::atomic<int>, static_cast<std::size_t>(FileCall::Count_)> made_{};
  std::array<std::atomic<int>, static_cast<std::size_t>(FileCall::Count_)> always_{};  // errno, 0: none
  std::atomic<FileCall> counted_{FileCall::Any};
  std::atomic<int> seen_{0};
  std::atomic<int> untilFailure_{0};
  std::atomic<int> failureErrno_{0};
  std::atomic<int> untilHook_{0};
  std::mutex hookLock_;
  std::function<void()> hook_;
  std::atomic<std::size_t> shortReads_{0};
  std::atomic<std::size_t> shortWrites_{0};
  std::mutex watchLock_;
  std::set<int> watchers_;  // descriptors WatchInit made
};

}  // namespace zel::testing
