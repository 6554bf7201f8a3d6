// Saving the user layer: atomic, merged under a kernel lock with what other processes saved.
//  1. Lock <file>.lock (an fcntl lock: released by the kernel when its holder dies), waiting a
//     bounded time; remove temporary files that a killed save left (the lock file's first byte
//     tells whether a save may have left any).
//  2. If the file changed since this process last read or wrote it, re-read it and merge: keys
//     this process changed keep this process's value, the others follow the file.
//  3. Write a temporary file in the same folder (O_EXCL|O_NOFOLLOW), fsync, keep the old mode,
//     rename over the file, fsync the folder. A symlinked file is replaced at its target.
// Any failure leaves the old file as it was, removes the temporary file and keeps the changes
// pending, so that a later save can succeed.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "admin_file_edit.h"
#include "settings_file_format.h"
#include "settings_repository_state.h"
#include "zel_test_seams.h"

namespace zel::settings {

namespace {

std::atomic<int> g_lockTimeoutMs{10000};

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Failure {
  std::string step;
  int error;
  bool fileChanged = false;  // the new content could not be taken back after a failed folder sync
};

// The file a save must replace: the user file, or the end of its chain of symbolic links.
bool ResolveTarget(const std::string& path, std::string& target, Failure& failure) {
  target = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info;
    if (io::Lstat(target.c_str(), &info) < 0) {
      if (errno == ENOENT) return true;  // a new file, or a link to one that does not exist yet
      failure = {"cannot examine " + target, errno};
      return false;
    }
    if (!S_ISLNK(info.st_mode)) return true;
    char buffer[4096];
    ssize_t n = io::Readlink(target.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) {
      failure = {"cannot read the link " + target, errno};
      return false;
    }
    std::string link(buffer, static_cast<std::size_t>(n));
    target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
  }
  failure = {"too many levels of links at " + path, ELOOP};
  return false;
}

class LockFile {
 public:
  ~LockFile() {
    if (fd_ >= 0) io::Close(fd_);
  }
  // options, for an admin file's edit, say how the lock file is shared.
  bool Acquire(const std::string& path, Failure& failure, const EditOptions* options = nullptr) {
    fd_ = io::Open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, options ? options->lockMode : 0600);
    if (fd_ < 0) {
      failure = {"cannot open the lock file " + path, errno};
      return false;
    }
    if (options) ShareLockFile(fd_, *options);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockTimeoutMs.load());
    auto pause = std::chrono::microseconds(200);
    while (io::TryLockFile(fd_) < 0) {
      if (errno != EAGAIN) {
        failure = {"cannot lock " + path, errno};
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        failure = {
            "another process held the lock " + path + " for over " + std::to_string(g_lockTimeoutMs.load()) + " ms",
            ETIMEDOUT};
        return false;
      }
      std::this_thread::sleep_for(pause);
      if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    return true;
  }

  // The lock file's first byte is '1' from before a save makes a temporary file until it has
  // removed it again: a save killed in between leaves the mark, and the next save that takes the
  // lock looks for what it left. Without the mark no save has to list the folder. A byte that
  // cannot be read counts as a mark.
  bool MayHaveTemporaries() const {
    char mark = 0;
    ssize_t n = io::Pread(fd_, &mark, 1, 0);
    return n < 0 || (n == 1 && mark == '1');
  }
  bool MarkTemporaries(bool mayHave) const {
    char mark = mayHave ? '1' : '0';
    return io::Pwrite(fd_, &mark, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
};

// Temporary files of saves killed before their rename; safe to remove while the lock is held.
void RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
  std::vector<std::string> names;
  if (io::ListFolder(folder.c_str(), names) < 0) return;
  std::string prefix = base + ".tmp-";
  for (const std::string& name : names)
    if (name.compare(0, prefix.size(), prefix) == 0) io::Unlink((folder + "/" + name).c_str());
}

// A new name for each temporary file: a random seed drawn once per process, then a counter
// through a mixing function, so that a save asks the kernel for no randomness. Two names that
// meet anyway are told apart by O_EXCL.
std::string RandomSuffix() {
  static const std::uint64_t seed = [] {
    std::uint64_t drawn = 0;
    if (getrandom(&drawn, sizeof drawn, 0) != static_cast<ssize_t>(sizeof drawn))
      drawn = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              (static_cast<std::uint64_t>(getpid()) << 40);
    return drawn;
  }();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = seed + (counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i, x /= 36) suffix += letters[x % 36];
  return suffix;
}

// Keeps the file with bad lines beside it before it is rewritten without them.
bool KeepBadCopy(const std::string& target, Failure& failure) {
  std::time_t now = std::time(nullptr);
  std::tm utc;
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string base = target + ".bad-" + stamp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string copy = attempt ? base + "-" + std::to_string(attempt) : base;
    if (io::Link(target.c_str(), copy.c_str()) == 0) {
      Report("kept " + target + " with its bad lines as " + copy);
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return true;  // nothing left to keep
    // No hard links here: copy the bytes instead.
    std::string content;
    io::FileIdentity ignored;
    if (io::ReadWholeFile(target, content, &ignored) != io::ReadResult::Ok) {
      failure = {"cannot keep a copy of " + target, errno};
      return false;
    }
    int fd = io::Open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      failure = {"cannot create " + copy, errno};
      return false;
    }
    bool ok = io::WriteAll(fd, content.data(), content.size()) == 0 && io::Fsync(fd) == 0;
    int saved = errno;
    ok = io::Close(fd) == 0 && ok;
    if (!ok) {
      io::Unlink(copy.c_str());
      failure = {"cannot write " + copy, saved};
      return false;
    }
    Report("kept " + target + " with its bad lines as " + copy);
    return true;
  }
  failure = {"cannot find a free name for a copy of " + target, EEXIST};
  return false;
}

bool SyncFolder(const std::string& folder, Failure& failure) {
  int fd = io::Open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    failure = {"cannot open the folder " + folder, errno};
    return false;
  }
  bool ok = io::Fsync(fd) == 0;
  int saved = errno;
  io::Close(fd);
  if (!ok) failure = {"cannot sync the folder " + folder, saved};
  return ok;
}

// Writes bytes to a new temporary file beside target, flushed to disk, with old's mode (a new
// file's default mode without old). On failure it leaves nothing behind. hash, when given,
// receives ContentHash(bytes), computed while the device writes them.
bool WriteTemporary(const std::string& target, const std::string& bytes, const struct stat* old, std::string& temporary,
                    Failure& failure, std::uint64_t* hash = nullptr, mode_t newMode = 0) {
  std::string folder = FolderOf(target);
  int fd = -1;
  for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
    temporary = folder + "/" + BaseNameOf(target) + ".tmp-" + RandomSuffix();
    fd = io::Open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, old ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    failure = {"cannot create a temporary file in " + folder, errno};
    return false;
  }
  auto fail = [&](const std::string& step) {
    failure = {step, errno};
    io::Close(fd);
    io::Unlink(temporary.c_str());
    return false;
  };
  if (io::WriteAll(fd, bytes.data(), bytes.size()) < 0) return fail("cannot write " + temporary);
  if (hash) {
    io::StartWriteback(fd);  // a hint: without it the fsync below writes everything
    *hash = ContentHash(bytes);
  }
  if (old && io::Fchmod(fd, old->st_mode & 07777) < 0) return fail("cannot set the mode of " + temporary);
  if (!old && newMode && io::Fchmod(fd, newMode) < 0) return fail("cannot set the mode of " + temporary);
  if (io::Fsync(fd) < 0) return fail("cannot flush " + temporary);
  if (io::Close(fd) < 0) {
    failure = {"cannot close " + temporary, errno};
    io::Unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Writes text as target's new content through a temporary file and a rename. old and
// oldContent describe what target holds now (null when there is no file): if the folder cannot
// be synced after the rename, the rename may not last, so the old bytes and mode are put back
// the same way (or the new file is removed), and the save fails with the file as it was.
// textHash, when given, receives ContentHash(text); newMode, when not 0, is a new file's mode.
bool ReplaceAtomically(const std::string& target, const std::string& text, const struct stat* old,
                       const std::string* oldContent, Failure& failure, std::uint64_t* textHash = nullptr,
                       mode_t newMode = 0) {
  std::string temporary;
  if (!WriteTemporary(target, text, old, temporary, failure, textHash, newMode)) return false;
  if (io::Rename(temporary.c_str(), target.c_str()) < 0) {
    failure = {"cannot rename " + temporary + " to " + target, errno};
    io::Unlink(temporary.c_str());
    return false;
  }
  std::string folder = FolderOf(target);
  if (SyncFolder(folder, failure)) return true;
  Failure ignored;
  bool restored;
  if (old) {
    restored = oldContent && WriteTemporary(target, *oldContent, old, temporary, ignored);
    if (restored && io::Rename(temporary.c_str(), target.c_str()) < 0) {
      io::Unlink(temporary.c_str());
      restored = false;
    }
  } else {
    restored = io::Unlink(target.c_str()) == 0;
  }
  if (restored)
    SyncFolder(folder, ignored);
  else
    failure.fileChanged = true;
  return false;
}

}  // namespace

long SaveUserLayer(ZELSettingRepositoryState& state) {
  std::lock_guard<std::mutex> saving(state.saving);
  Failure failure;
  auto failed = [&]() {
    Report("cannot save " + state.userPath + ": " + failure.step + ": " + std::strerror(failure.error) +
           (failure.fileChanged ? "; the file may hold the new content, and the changes are kept for a later save"
                                : "; the file is unchanged and the changes are kept for a later save"));
    return 1L;
  };
  if (io::MakeFolders(state.userFolder, 0700) < 0) {
    failure = {"cannot create the folder " + state.userFolder, errno};
    return failed();
  }
  std::string target;
  if (!ResolveTarget(state.userPath, target, failure)) return failed();
  LockFile lock;
  if (!lock.Acquire(target + ".lock", failure)) return failed();
  // A process's first save also looks for temporary files that a save killed before the mark
  // in the lock file was written to disk (a crash of the whole system) may have left.
  bool marked = lock.MayHaveTemporaries();
  if (marked || !state.temporariesSwept) {
    RemoveStaleTemporaries(FolderOf(target), BaseNameOf(target));
    state.temporariesSwept = true;
  }

  // Another process may have saved since this one last read or wrote the file. Its identity
  // alone cannot tell (an inode number can be reused, timestamps can be coarse), so the bytes are
  // read under the lock as well (from the page cache, a small part of a save) and compared by
  // their hash; they are parsed and merged only when they differ.
  struct stat info;
  std::string disk;
  io::FileIdentity identity;
  std::uint64_t diskHash = 0;
  io::ReadResult read = io::ReadWholeFile(target, disk, &identity, &info);
  if (read == io::ReadResult::Failed) {
    failure = {
        target + (errno == EISDIR || errno == EINVAL ? " is not a regular file and will not be overwritten"
                                                     : " exists but cannot be read, so it will not be overwritten"),
        errno};
    return failed();
  }
  bool exists = read == io::ReadResult::Ok;
  if (exists) diskHash = ContentHash(disk);
  bool changedOnDisk =
      exists ? !(state.diskKnown && identity == state.diskIdentity && diskHash == state.diskHash) : state.diskKnown;
  bool diskBad = state.diskHasBadLines;

  std::string text;
  std::uint64_t generation;
  bool changes;
  {
    std::lock_guard<zel::ShortLock> memory(state.memory);
    if (changedOnDisk) {
      // Also when the file went away: keys nobody here changed follow it.
      diskBad = LoadUserText(state, disk, true);
    }
    changes = state.store.HasChanges();
    generation = state.store.Generation();
    if (!changedOnDisk && state.diskWrittenHere && !diskBad && changes) {
      // The file is what this process last wrote: only the changed keys need formatting.
      text = state.store.SplicedUserLayerText(disk);
    } else if (changes || diskBad) {
      text = state.store.UserLayerText();
    }
  }
  state.userUnreadable = false;
  if (!changes && !diskBad) {
    // Nothing of this process to write: the file already holds every value.
    if (exists) {
      state.diskIdentity = identity;
      state.diskHash = diskHash;
      state.diskKnown = true;
    }
    if (changedOnDisk) state.diskWrittenHere = false;  // another process's text, perhaps hand-edited
    state.diskHasBadLines = false;
    if (marked) lock.MarkTemporaries(false);  // the folder was cleaned above
    return 0;
  }
  if (exists && diskBad && !KeepBadCopy(target, failure)) return failed();
  if (!marked && !lock.MarkTemporaries(true)) {
    failure = {"cannot write the lock file " + target + ".lock", errno};
    return failed();
  }
  std::uint64_t textHash = 0;
  if (!ReplaceAtomically(target, text, exists ? &info : nullptr, exists ? &disk : nullptr, failure, &textHash)) {
    // The file may have been merged into memory: re-read it next time rather than trust it.
    state.diskKnown = false;
    state.diskWrittenHere = false;
    return failed();
  }
  {
    std::lock_guard<zel::ShortLock> memory(state.memory);
    state.store.MarkSaved(generation);
  }
  // Left set if this fails: the next save then only looks at the folder once more.
  lock.MarkTemporaries(false);
  struct stat written;
  state.diskKnown = io::Stat(target.c_str(), &written) == 0;
  state.diskWrittenHere = state.diskKnown;
  if (state.diskKnown) {
    state.diskIdentity = io::IdentityOf(written);
    state.diskHash = textHash;
  }
  state.diskHasBadLines = false;
  return 0;
}

long EditFileContent(const std::string& path, const FileEdit& edit, std::string& error, const EditOptions& options) {
  Failure failure;
  std::string target = path;
  LockFile lock;
  if (io::MakeFolders(FolderOf(path), 0755) < 0) {
    error = "cannot create the folder " + FolderOf(path) + ": " + std::strerror(errno);
    return 1;
  }
  struct stat seen;  // in place: the file as it stands under the lock
  if (options.inPlace && (!RefuseLinkedFile(path, seen, error) || !RefuseLinkedFile(path + ".lock", seen, error)))
    return 1;
  if ((!options.inPlace && !ResolveTarget(path, target, failure)) ||
      !lock.Acquire(target + ".lock", failure, options.shareLock ? &options : nullptr)) {
    error = failure.step + ": " + std::strerror(failure.error);
    return 1;
  }
  if (options.inPlace && !RefuseLinkedFile(target, seen, error)) return 1;
  // Edits are rare: look at the folder every time, whatever the mark says.
  RemoveStaleTemporaries(FolderOf(target), BaseNameOf(target));
  // Read under the lock, so that no save or edit lands between the read and the rewrite.
  std::string current, replacement;
  struct stat info;
  io::ReadResult read = io::ReadWholeFile(target, current, nullptr, &info);
  if (read == io::ReadResult::Failed) {
    error = "cannot read " + target + ": " + std::strerror(errno);
    return 1;
  }
  bool exists = read == io::ReadResult::Ok;
  if (options.inPlace && !SameFileAsSeen(target, seen, exists ? &info : nullptr, error)) return 1;
  if (!edit(exists ? &current : nullptr, replacement, error)) return 1;
  if (!lock.MarkTemporaries(true)) {
    error = "cannot write the lock file " + target + ".lock: " + std::strerror(errno);
    return 1;
  }
  if (!ReplaceAtomically(target, replacement, exists ? &info : nullptr, exists ? &current : nullptr, failure, nullptr,
                         options.newFileMode)) {
    error = failure.step + ": " + std::strerror(failure.error);
    return 1;
  }
  lock.MarkTemporaries(false);
  return 0;
}

}  // namespace zel::settings

namespace zel::testing {
void SetSaveLockTimeout(int milliseconds) noexcept {
  settings::g_lockTimeoutMs.store(milliseconds > 0 ? milliseconds : 0);
}
}  // namespace zel::testing
