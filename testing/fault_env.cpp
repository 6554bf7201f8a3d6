/*
 * Passes file calls on to another Env and injects the faults a test has armed. Each overridden
 * call here first asks Fails, which counts it, runs a due hook and decides whether it fails; a
 * call that fails returns -1 with errno set and, except for Close, never reaches the system. Reads
 * and writes that go through may have their size cut. The counters are atomics, while the hook and
 * the set of watcher descriptors each have their own mutex.
 */
#include "fault_env.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zel::testing {

namespace {

// Takes one from counter when it is above zero; true when that made it reach zero (the armed call).
bool CountDown(std::atomic<int>& counter) {
  // A failed exchange reloads left, so threads racing here each take a different number and
  // exactly one sees 1. From 2, the first call leaves 1 and returns false, the second leaves 0 and
  // returns true, and later ones find 0 and return false.
  int left = counter.load();
  while (left > 0 && !counter.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

}  // namespace

void FaultEnv::FailCall(int nth, int error, FileCall kind) {
  seen_.store(0);
  // One kind serves both the failure and the hook, so arming either also changes which calls the
  // other counts.
  counted_.store(kind);
  failureErrno_.store(error);
  // Stored last, so that a call counting down from the new number finds the kind and the errno
  // already in place.
  untilFailure_.store(nth > 0 ? nth : 0);
}

void FaultEnv::RunAtCall(int nth, std::function<void()> hook, FileCall kind) {
  seen_.store(0);
  counted_.store(kind);
  {
    // A std::function cannot be swapped atomically, and a call on another thread may be taking it
    // at this moment.
    std::lock_guard<std::mutex> hold(hookLock_);
    hook_ = nth > 0 ? std::move(hook) : nullptr;
  }
  untilHook_.store(nth > 0 ? nth : 0);
}

// Fails looks only at the slot of the call's own kind, so Any is no wildcard here.
void FaultEnv::FailEvery(FileCall kind, int error) noexcept { always_[static_cast<std::size_t>(kind)].store(error); }

bool FaultEnv::Fails(FileCall kind) {
  const auto index = static_cast<std::size_t>(kind);
  made_[index].fetch_add(1);
  // Comes before the counting below: a call that fails this way shows in Made but neither raises
  // CallsSeen nor uses up an armed failure or hook.
  if (int error = always_[index].load()) {
    errno = error;
    return true;
  }
  const FileCall counted = counted_.load();
  if (counted != FileCall::Any && counted != kind) return false;
  seen_.fetch_add(1);
  if (CountDown(untilHook_)) {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> hold(hookLock_);
      // Moved out under the lock and run outside it, so the hook can itself arm this Env or make
      // calls through it without a deadlock.
      hook = std::exchange(hook_, nullptr);
    }
    if (hook) hook();
  }
  // Checked after the hook, so a hook that calls FailCall(1, error) makes the very call it runs in
  // fail.
  if (!CountDown(untilFailure_)) return false;
  // Set last, because the hook may have changed errno.
  errno = failureErrno_.load();
  return true;
}

bool FaultEnv::Watching(int fd) {
  std::lock_guard<std::mutex> hold(watchLock_);
  return watchers_.contains(fd);
}

std::size_t FaultEnv::Shortened(std::size_t size, const std::atomic<std::size_t>& limit) const noexcept {
  const std::size_t most = limit.load();
  // With a limit of 8, a request for 100 bytes becomes 8 and one for 5 stays 5.
  return most == 0 ? size : std::min(size, std::max<std::size_t>(most, 1));
}

int FaultEnv::Open(const char* path, int flags, mode_t mode) {
  return Fails(FileCall::Open) ? -1 : system_.Open(path, flags, mode);
}
ssize_t FaultEnv::Read(int fd, void* buffer, size_t size) {
  if (Fails(FileCall::Read)) return -1;
  // Only the size is exempt for a watcher's descriptor; its reads can still be made to fail.
  return system_.Read(fd, buffer, Watching(fd) ? size : Shortened(size, shortReads_));
}
ssize_t FaultEnv::Write(int fd, const void* buffer, size_t size) {
  return Fails(FileCall::Write) ? -1 : system_.Write(fd, buffer, Shortened(size, shortWrites_));
}
ssize_t FaultEnv::Pread(int fd, void* buffer, size_t size, off_t offset) {
  return Fails(FileCall::Pread) ? -1 : system_.Pread(fd, buffer, Shortened(size, shortReads_), offset);
}
ssize_t FaultEnv::Pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return Fails(FileCall::Pwrite) ? -1 : system_.Pwrite(fd, buffer, Shortened(size, shortWrites_), offset);
}
int FaultEnv::Fsync(int fd) { return Fails(FileCall::Fsync) ? -1 : system_.Fsync(fd); }
int FaultEnv::StartWriteback(int fd) { return Fails(FileCall::StartWriteback) ? -1 : system_.StartWriteback(fd); }
int FaultEnv::Close(int fd) {
  const bool fail = Fails(FileCall::Close);
  // Kept because the real close below may overwrite errno.
  const int error = errno;
  {
    std::lock_guard<std::mutex> hold(watchLock_);
    // Forgotten before the real close: afterwards another thread may be given the same number for
    // a new watcher, and erasing then would drop that one.
    watchers_.erase(fd);
  }
  const int result = system_.Close(fd);  // released whatever is reported
  if (!fail) return result;
  errno = error;
  return -1;
}
int FaultEnv::Fstat(int fd, struct stat* info) { return Fails(FileCall::Fstat) ? -1 : system_.Fstat(fd, info); }
int FaultEnv::Fchmod(int fd, mode_t mode) { return Fails(FileCall::Fchmod) ? -1 : system_.Fchmod(fd, mode); }
int FaultEnv::Fchown(int fd, uid_t owner, gid_t group) {
  return Fails(FileCall::Fchown) ? -1 : system_.Fchown(fd, owner, group);
}
int FaultEnv::SetLock(int fd, short type) { return Fails(FileCall::SetLock) ? -1 : system_.SetLock(fd, type); }
int FaultEnv::Stat(const char* path, struct stat* info) {
  return Fails(FileCall::Stat) ? -1 : system_.Stat(path, info);
}
int FaultEnv::Lstat(const char* path, struct stat* info) {
  return Fails(FileCall::Lstat) ? -1 : system_.Lstat(path, info);
}
int FaultEnv::Statfs(const char* path, struct statfs* info) {
  return Fails(FileCall::Statfs) ? -1 : system_.Statfs(path, info);
}
int FaultEnv::Access(const char* path, int mode) { return Fails(FileCall::Access) ? -1 : system_.Access(path, mode); }
ssize_t FaultEnv::Readlink(const char* path, char* buffer, size_t size) {
  return Fails(FileCall::Readlink) ? -1 : system_.Readlink(path, buffer, size);
}
int FaultEnv::RealPath(const char* path, std::string& resolved) {
  return Fails(FileCall::RealPath) ? -1 : system_.RealPath(path, resolved);
}
int FaultEnv::WorkingFolder(std::string& folder) {
  return Fails(FileCall::WorkingFolder) ? -1 : system_.WorkingFolder(folder);
}
// An injected failure here or in the calls below that change folders and links leaves the file
// system as it was.
int FaultEnv::Rename(const char* from, const char* to) {
  return Fails(FileCall::Rename) ? -1 : system_.Rename(from, to);
}
int FaultEnv::Exchange(const char* a, const char* b) { return Fails(FileCall::Exchange) ? -1 : system_.Exchange(a, b); }
int FaultEnv::RenameNoReplace(const char* from, const char* to) {
  return Fails(FileCall::RenameNoReplace) ? -1 : system_.RenameNoReplace(from, to);
}
int FaultEnv::Unlink(const char* path) { return Fails(FileCall::Unlink) ? -1 : system_.Unlink(path); }
int FaultEnv::Link(const char* from, const char* to) { return Fails(FileCall::Link) ? -1 : system_.Link(from, to); }
int FaultEnv::LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return Fails(FileCall::LinkAt) ? -1 : system_.LinkAt(fromFolder, from, toFolder, to, flags);
}
int FaultEnv::Mkdir(const char* path, mode_t mode) { return Fails(FileCall::Mkdir) ? -1 : system_.Mkdir(path, mode); }
// On an injected failure names stays as the caller passed it.
int FaultEnv::ListFolder(const char* path, std::vector<std::string>& names) {
  return Fails(FileCall::ListFolder) ? -1 : system_.ListFolder(path, names);
}
int FaultEnv::WatchInit() {
  if (Fails(FileCall::WatchInit)) return -1;
  const int fd = system_.WatchInit();
  // Only a real descriptor is remembered; Read looks it up to leave its size whole, until Close
  // forgets it.
  if (fd >= 0) {
    std::lock_guard<std::mutex> hold(watchLock_);
    watchers_.insert(fd);
  }
  return fd;
}
int FaultEnv::AddWatch(int fd, const char* path, std::uint32_t mask) {
  return Fails(FileCall::AddWatch) ? -1 : system_.AddWatch(fd, path, mask);
}
int FaultEnv::RemoveWatch(int fd, int wd) { return Fails(FileCall::RemoveWatch) ? -1 : system_.RemoveWatch(fd, wd); }
int FaultEnv::RandomBytes(void* buffer, size_t size) {
  return Fails(FileCall::RandomBytes) ? -1 : system_.RandomBytes(buffer, size);
}

}  // namespace zel::testing
