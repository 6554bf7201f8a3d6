// The settings platform's one door to the system: every file call of a repository, its watcher's
// calls, the random bytes of its temporary names and the clock of its waits go through the Env it
// was opened with, and through nothing else. PosixEnv() is the system's and the only one the
// shipped libraries use; a test opens a repository with an Env of its own (testing/fault_env.h) to
// make calls fail, come back short or run a hook, each repository on its own.
// - Calls return what the system call returns and set errno. A call that a signal interrupts is
//   made again inside: EINTR never comes out (close, which must not be repeated, excepted).
// - Open adds O_CLOEXEC. WatchInit makes a non-blocking, close-on-exec inotify descriptor.
// - An Env is used from several threads at once, and outlives every repository that holds it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace zel::io {

class Env {
 public:
  virtual ~Env() = default;

  // Files and descriptors.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t Write(int fd, const void* buffer, size_t size) = 0;
  virtual ssize_t Pread(int fd, void* buffer, size_t size, off_t offset) = 0;
  virtual ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t offset) = 0;
  virtual int Fsync(int fd) = 0;
  // Starts writing fd's dirty pages out without waiting (a hint; 0 where there is no such call).
  virtual int StartWriteback(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Fstat(int fd, struct stat* info) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int Fchown(int fd, uid_t owner, gid_t group) = 0;
  // A whole-file open-file-description lock of type F_WRLCK or F_UNLCK, not waiting (F_OFD_SETLK,
  // F_SETLK where the kernel has none): 0, or -1 with errno (EAGAIN or EACCES when it is held).
  virtual int SetLock(int fd, short type) = 0;

  // Names.
  virtual int Stat(const char* path, struct stat* info) = 0;
  virtual int Lstat(const char* path, struct stat* info) = 0;
  virtual int Statfs(const char* path, struct statfs* info) = 0;
  // Whether this process, as its effective user and groups, may access path in mode (R_OK,
  // W_OK, X_OK): the kernel's own answer, ACLs included.
  virtual int Access(const char* path, int mode) = 0;
  virtual ssize_t Readlink(const char* path, char* buffer, size_t size) = 0;
  // The path with every link resolved and "." and ".." taken out (realpath): the path must exist.
  virtual int RealPath(const char* path, std::string& resolved) = 0;
  virtual int WorkingFolder(std::string& folder) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  // Swaps the two names (RENAME_EXCHANGE); fails with EEXIST when to exists (RENAME_NOREPLACE).
  // EINVAL (or ENOSYS) where the file system or kernel has neither.
  virtual int Exchange(const char* a, const char* b) = 0;
  virtual int RenameNoReplace(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int Link(const char* from, const char* to) = 0;
  virtual int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) = 0;
  virtual int Mkdir(const char* path, mode_t mode) = 0;
  // The names in a folder, "." and ".." included; -1 with errno when it cannot be listed.
  virtual int ListFolder(const char* path, std::vector<std::string>& names) = 0;

  // The watcher's calls (inotify); its events are read with Read and the descriptor closed with Close.
  virtual int WatchInit() = 0;
  virtual int AddWatch(int fd, const char* path, std::uint32_t mask) = 0;
  virtual int RemoveWatch(int fd, int wd) = 0;

  // size random bytes (getrandom): 0, or -1 with errno.
  virtual int RandomBytes(void* buffer, size_t size) = 0;
  // The clock of waits and the time of day of names that carry one.
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual std::time_t TimeOfDay() = 0;
  virtual void SleepFor(std::chrono::microseconds duration) = 0;
};

// The system's Env: the only one the shipped libraries open repositories with. Stateless.
Env& PosixEnv() noexcept;

}  // namespace zel::io
