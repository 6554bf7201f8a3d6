// Saving the user layer: atomic, merged under a kernel lock with what other processes saved.
//  1. Lock <file>.lock (an fcntl lock: released by the kernel when its holder dies), waiting a
//     bounded time, and make sure the lock is on the file that has that name; remove temporary
//     files that a killed save left (the lock file's first byte tells whether one may have).
//  2. Read the admin files that changed, so that values written as the administrator's are judged
//     against the admin layers as they are now.
//  3. If the user file changed since this process last read or wrote it, re-read it and merge:
//     keys this process changed keep this process's value, the others follow the file. An error
//     is never proof that the file is gone: a read that says "no such file" is checked again.
//  4. Write an unnamed file in the same folder (O_TMPFILE; a named temporary file where the file
//     system has none), fsync, keep the old mode, link it under a temporary name, rename that
//     over the file, fsync the folder. A symlinked file is replaced at its target.
// A failure before the rename leaves the old file as it was, removes the temporary file and keeps
// the changes pending, so that a later save can succeed; no save ever removes the user file.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "admin_file_edit.h"
#include "settings_content_hash.h"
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
  int error = 0;             // 0: the step says everything
  bool fileChanged = false;  // the rename was done: the file holds the new content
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
  ~LockFile() { Release(); }

  // Takes the lock of path, waiting a bounded time. A lock counts only on the file that still
  // has that name: one deleted or replaced meanwhile (by a user, by a file-sync tool) would let
  // two saves run at once, so then the new file is locked instead.
  // options, for an admin file's edit, say how the lock file is shared.
  bool Acquire(const std::string& path, Failure& failure, const EditOptions* options = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockTimeoutMs.load());
    auto pause = std::chrono::microseconds(200);
    int replaced = 0;
    for (;;) {
      if (fd_ < 0) {
        fd_ = io::Open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, options ? options->lockMode : 0600);
        if (fd_ < 0) {
          failure = {"cannot open the lock file " + path, errno};
          return false;
        }
        if (options) ShareLockFile(fd_, *options);
      }
      if (io::TryLockFile(fd_) == 0) {
        struct stat held, named;
        if (io::Fstat(fd_, &held) < 0) {
          failure = {"cannot examine the lock file " + path, errno};
          return false;
        }
        int found = io::Lstat(path.c_str(), &named);
        if (found == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return true;
        if (found < 0 && errno != ENOENT) {
          failure = {"cannot examine the lock file " + path, errno};
          return false;
        }
        Release();  // the name went to another file, or to none: lock that one
        if (++replaced > 100) {
          failure = {"the lock file " + path + " keeps being replaced by another program"};
          return false;
        }
        continue;
      }
      if (errno != EAGAIN) {
        failure = {"cannot lock " + path, errno};
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        char waited[32];
        std::snprintf(waited, sizeof waited, "%g", g_lockTimeoutMs.load() / 1000.0);
        failure = {"the lock " + path + " is held by another process (waited " + waited + " s)"};
        return false;
      }
      std::this_thread::sleep_for(pause);
      if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
  }

  // The lock file's first byte is '1' from before a save may make a named temporary file until
  // it has removed it again: a save killed in between leaves the mark, and the next save that
  // takes the lock looks for what it left. Without the mark no save has to list the folder. A
  // byte that cannot be read counts as a mark.
  bool MayHaveTemporaries() const {
    char mark = 0;
    ssize_t n = io::Pread(fd_, &mark, 1, 0);
    return n < 0 || (n == 1 && mark == '1');
  }
  bool MarkTemporaries(bool mayHave) {
    if (mayHave == marked_) return true;
    char mark = mayHave ? '1' : '0';
    bool ok = io::Pwrite(fd_, &mark, 1, 0) == 1;
    if (ok) marked_ = mayHave;
    return ok;
  }
  void NoteMarked() { marked_ = true; }

 private:
  void Release() {
    if (fd_ >= 0) io::Close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool marked_ = false;
};

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kSuffixLength = 12;

bool IsSuffixChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A temporary name of a save of base: "." base ".tmp-" and twelve of [a-z0-9]. No repository's
// file starts with '.', so this can never name another repository's file.
bool IsTemporaryOf(const std::string& name, const std::string& base) {
  std::size_t prefix = 1 + base.size() + kTemporaryMark.size();
  if (name.size() != prefix + kSuffixLength || name[0] != '.' || name.compare(1, base.size(), base) != 0 ||
      name.compare(1 + base.size(), kTemporaryMark.size(), kTemporaryMark) != 0)
    return false;
  for (std::size_t i = prefix; i < name.size(); ++i)
    if (!IsSuffixChar(name[i])) return false;
  return true;
}

// Temporary files of saves killed before their rename; safe to remove while the lock is held.
// True when the folder could be listed and every one found was removed.
bool RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
  std::vector<std::string> names;
  if (io::ListFolder(folder.c_str(), names) < 0) return false;
  bool all = true;
  for (const std::string& name : names)
    if (IsTemporaryOf(name, base) && io::Unlink((folder + "/" + name).c_str()) < 0 && errno != ENOENT) all = false;
  return all;
}

// A new name for each temporary file: a random seed drawn once per process, then a counter
// through a mixing function, so that a save asks the kernel for no randomness. Two names that
// meet anyway are told apart by O_EXCL and by link refusing an existing name.
std::string TemporaryName(const std::string& target) {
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
  std::string name = FolderOf(target) + "/." + BaseNameOf(target);
  name.append(kTemporaryMark);
  for (std::size_t i = 0; i < kSuffixLength; ++i, x /= 36) name += letters[x % 36];
  return name;
}

// Copies target's bytes to copy, a new file; false with errno.
bool CopyFile(const std::string& target, const std::string& copy) {
  io::FileReader reader;
  if (reader.Open(target) != io::ReadResult::Ok) return false;
  int fd = io::Open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::string_view piece;
  bool ok = true;
  while (ok && reader.Next(piece)) ok = io::WriteAll(fd, piece.data(), piece.size()) == 0;
  ok = ok && !reader.Failed() && io::Fsync(fd) == 0;
  int saved = errno;
  ok = io::Close(fd) == 0 && ok;
  if (!ok) {
    io::Unlink(copy.c_str());
    errno = saved;
  }
  return ok;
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
    bool kept = io::Link(target.c_str(), copy.c_str()) == 0;
    if (!kept && errno == EEXIST) continue;
    if (!kept) {
      // No hard links here: copy the bytes instead.
      kept = CopyFile(target, copy);
      if (!kept && errno == EEXIST) continue;
    }
    if (!kept) {
      failure = {"cannot keep a copy of " + target + " with its bad lines as " + copy, errno};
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

// Writes text as target's new content: an unnamed file flushed to disk with old's mode (a new
// file's default mode without old), linked under a temporary name while the lock file carries
// the mark, then renamed over target. hash, when given, receives ContentHash(text), computed
// while the device writes it. On failure before the rename nothing is left behind (or, where a
// named temporary file cannot be removed, the mark stays for the next save). edit, for an admin
// file's edit, gives a new file's mode (whatever the umask) and the group rules.
bool ReplaceAtomically(const std::string& target, const std::string& text, const struct stat* old, LockFile& lock,
                       Failure& failure, std::uint64_t* hash = nullptr, const EditOptions* edit = nullptr) {
  std::string folder = FolderOf(target);
  mode_t mode = old ? 0600 : 0666;
  std::string temporary;
  bool named = false;
  int fd = io::OpenUnnamedFile(folder, mode);
  if (fd < 0 && errno == EOPNOTSUPP) {
    named = true;
    if (!lock.MarkTemporaries(true)) {
      failure = {"cannot write the lock file " + target + ".lock", errno};
      return false;
    }
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
      temporary = TemporaryName(target);
      fd = io::Open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    failure = {"cannot create a temporary file in " + folder, errno};
    return false;
  }
  auto fail = [&](const std::string& step) {
    failure = {step, errno};
    io::Close(fd);
    if (named) io::Unlink(temporary.c_str());
    return false;
  };
  const std::string what = named ? temporary : "a new file in " + folder;
  if (io::WriteAll(fd, text.data(), text.size()) < 0) return fail("cannot write " + what);
  if (hash) {
    io::StartWriteback(fd);  // a hint: without it the fsync below writes everything
    *hash = ContentHash(text);
  }
  // An admin file keeps its group (a new one takes its folder's, where this user may give it), so
  // that administrators who share it through a group go on sharing it; before the mode, which
  // a change of group may clear the set-group-ID bit of.
  if (edit && edit->keepGroup) {
    const gid_t group = old ? old->st_gid : edit->newFileGroup;
    if (group != static_cast<gid_t>(-1) && io::Fchown(fd, static_cast<uid_t>(-1), group) < 0 && old)
      return fail("cannot give " + what + " the group of " + target);
  }
  const mode_t newMode = edit ? edit->newFileMode : 0;
  if (old && io::Fchmod(fd, old->st_mode & 07777) < 0) return fail("cannot set the mode of " + what);
  if (!old && newMode && io::Fchmod(fd, newMode) < 0) return fail("cannot set the mode of " + what);
  if (io::Fsync(fd) < 0) return fail("cannot flush " + what);
  if (!named) {
    if (!lock.MarkTemporaries(true)) return fail("cannot write the lock file " + target + ".lock");
    int linked = -1;
    for (int attempt = 0; attempt < 20 && linked < 0; ++attempt) {
      temporary = TemporaryName(target);
      linked = io::LinkUnnamedFile(fd, temporary);
      if (linked < 0 && errno != EEXIST) break;
    }
    if (linked < 0) return fail("cannot name the new file in " + folder);
    named = true;
  }
  if (io::Close(fd) < 0) {
    failure = {"cannot close " + temporary, errno};
    io::Unlink(temporary.c_str());
    return false;
  }
  if (io::Rename(temporary.c_str(), target.c_str()) < 0) {
    failure = {"cannot rename " + temporary + " to " + target, errno};
    io::Unlink(temporary.c_str());
    return false;
  }
  // The file holds the new content now; should the folder not reach the disk, it might not
  // survive a crash of the system, but it is never taken back.
  if (!SyncFolder(folder, failure)) {
    failure.fileChanged = true;
    return false;
  }
  return true;
}

// A read that said "no such file": true when the file is really gone (nothing has the name of
// the user file or of its target), false with the reason when something is there after all or
// the check itself fails. The link that led from path to a target not made yet does not count.
bool ReallyMissing(const std::string& path, const std::string& target, Failure& failure) {
  for (const std::string* name : {&path, &target}) {
    struct stat info;
    if (io::Lstat(name->c_str(), &info) == 0) {
      if (name == &path && path != target && S_ISLNK(info.st_mode)) continue;
      failure = {*name + " was reported missing but is there: it will not be overwritten now"};
      return false;
    }
    if (errno != ENOENT) {
      failure = {"cannot tell whether " + *name + " exists, so it will not be overwritten", errno};
      return false;
    }
  }
  return true;
}

}  // namespace

void ReportConflicts(ZELSettingRepositoryState& state, const std::vector<Conflict>& conflicts,
                     const std::string& file) {
  if (conflicts.empty()) return;
  std::vector<std::string> messages;
  {
    std::lock_guard<zel::ShortLock> memory(state.memory);
    auto text = [](const FileEntry& entry) {
      std::string out;
      if (entry.present)
        AppendValueText(out, entry.value);
      else
        out = "no entry";
      return out;
    };
    for (const Conflict& c : conflicts)
      messages.push_back(file + ": " + std::string(state.store.KeyOf(c.id)) + " was changed here to " + text(c.mine) +
                         " and in the file to " + text(c.theirs) + "; this session's value is kept");
  }
  for (const std::string& message : messages) Report(message);
}

long SaveUserLayer(ZELSettingRepositoryState& state) {
  std::lock_guard<std::mutex> saving(state.saving);
  Failure failure;
  auto failed = [&]() {
    std::string reason = failure.step + (failure.error ? std::string(": ") + std::strerror(failure.error) : "");
    Report("cannot save " + state.userPath + ": " + reason +
           (failure.fileChanged ? "; the file holds the new content, which may not survive a system crash, and "
                                  "the next save writes it again"
                                : "; the file is unchanged and the changes are kept for a later save"));
    return 1L;
  };
  // An admin layer's file is never the user's to write, nor is anything put beside it (no folder,
  // lock file or copy): asked again at every save, as links and files may have changed.
  if (std::string clash = UserFileClashOf(state); !clash.empty()) {
    Report("cannot save " + state.userPath + ": " + clash + "; nothing was written, the changes are kept");
    return 1;
  }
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
  if (marked) lock.NoteMarked();
  bool swept = false;
  if (marked || !state.temporariesSwept) {
    swept = RemoveStaleTemporaries(FolderOf(target), BaseNameOf(target));
    state.temporariesSwept = true;
  }

  // Values written as the administrator's follow the admin files as they are now.
  RereadChangedAdminLayers(state);

  // Another process may have saved since this one last read or wrote the file. Its identity
  // alone cannot tell (an inode number can be reused, timestamps can be coarse), so the bytes are
  // read under the lock as well (from the page cache, a small part of a save) and compared by
  // their hash; they are parsed and merged only when they differ.
  UserFileRead disk = ReadUserFile(target, false);
  if (disk.result == io::ReadResult::Failed) {
    failure = {
        target + (disk.error == EISDIR || disk.error == EINVAL ? " is not a regular file and will not be overwritten"
                  : disk.error == EAGAIN ? " keeps changing while it is read, so it will not be overwritten now"
                  : disk.error == ELOOP  ? " is a link that the save did not find, so it will not be overwritten now"
                  : disk.error == ENOENT ? " was reported missing but is there: it will not be overwritten now"
                                         : " exists but cannot be read, so it will not be overwritten"),
        disk.error == EAGAIN || disk.error == ENOENT ? 0 : disk.error};
    return failed();
  }
  bool exists = disk.result == io::ReadResult::Ok;
  if (!exists && !ReallyMissing(state.userPath, target, failure)) return failed();
  // Nobody here ever deletes the user file: if it is gone after this process read or wrote it,
  // it was removed from outside, and this process's whole user layer goes back into it.
  bool removedOutside = !exists && state.diskSeen;
  bool changedOnDisk =
      exists && !(state.diskKnown && disk.identity == state.diskIdentity && disk.hash == state.diskHash);
  bool diskBad = exists && (changedOnDisk ? false : state.diskHasBadLines);

  MergeOutcome merged;
  if (changedOnDisk) {
    if (!MergeUserFile(state, target, disk, merged)) {
      failure = {"cannot read " + target + " again to merge it", errno};
      return failed();
    }
    diskBad = merged.badLines;
  }
  ReportConflicts(state, merged.conflicts, target);

  std::string text;
  bool changes;
  SettingsStore::SaveSnapshot snapshot;
  {
    std::lock_guard<zel::ShortLock> memory(state.memory);
    if (removedOutside) state.store.MarkAllUserValuesChanged();
    state.store.DropUnchanged();
    changes = state.store.HasChanges();
    if (!changedOnDisk && exists && state.diskWrittenHere && !diskBad && disk.kept && changes) {
      // The file is what this process last wrote: only the changed keys need formatting.
      text = state.store.SplicedUserLayerText(disk.bytes);
    } else if (changes || diskBad || state.rewriteOwed) {
      text = state.store.UserLayerText();
    }
    snapshot = state.store.Snapshot();
  }
  if (removedOutside && changes)
    Report(target + " was removed by another program; this session's settings are written back to it");
  state.userUnreadable = false;
  if (!changes && !diskBad && !state.rewriteOwed) {
    // Nothing of this process to write: the file already holds every value.
    if (exists) {
      state.diskIdentity = disk.identity;
      state.diskHash = disk.hash;
      state.diskKnown = state.diskSeen = true;
    }
    if (changedOnDisk) state.diskWrittenHere = false;  // another process's text, perhaps hand-edited
    state.diskHasBadLines = false;
    if (marked && swept) lock.MarkTemporaries(false);  // the folder was cleaned above
    return 0;
  }
  if (exists && diskBad && !KeepBadCopy(target, failure)) return failed();
  std::uint64_t textHash = 0;
  bool replaced = ReplaceAtomically(target, text, exists ? &disk.info : nullptr, lock, failure, &textHash);
  if (replaced || failure.fileChanged) {
    // The file holds the new text either way; without the folder's sync it is written again next time.
    std::lock_guard<zel::ShortLock> memory(state.memory);
    state.store.MarkSaved(snapshot);
  }
  if (!replaced) {
    // The file may have been merged into memory: re-read it next time rather than trust it.
    state.diskKnown = false;
    state.diskWrittenHere = false;
    if (failure.fileChanged) state.diskSeen = state.rewriteOwed = true;
    return failed();
  }
  state.rewriteOwed = false;
  // Left set if this fails, or if a stale temporary file could not be removed: the next save
  // then looks at the folder once more.
  if (!marked || swept) lock.MarkTemporaries(false);
  struct stat written;
  state.diskSeen = true;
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
  auto failed = [&]() {
    error = failure.step + (failure.error ? std::string(": ") + std::strerror(failure.error) : "");
    return 1L;
  };
  if (io::MakeFolders(FolderOf(path), 0755) < 0) {
    failure = {"cannot create the folder " + FolderOf(path), errno};
    return failed();
  }
  struct stat seen;  // in place: the file as it stands under the lock
  if (options.inPlace && (!RefuseLinkedFile(path, seen, error) || !RefuseLinkedFile(path + ".lock", seen, error)))
    return 1;
  if ((!options.inPlace && !ResolveTarget(path, target, failure)) ||
      !lock.Acquire(target + ".lock", failure, options.shareLock ? &options : nullptr))
    return failed();
  if (options.inPlace && !RefuseLinkedFile(target, seen, error)) return 1;
  if (lock.MayHaveTemporaries()) lock.NoteMarked();
  // Edits are rare: look at the folder every time, whatever the mark says.
  bool swept = RemoveStaleTemporaries(FolderOf(target), BaseNameOf(target));
  // Read under the lock, so that no save or edit lands between the read and the rewrite.
  std::string current, replacement;
  struct stat info;
  io::ReadResult read = io::ReadWholeFile(target, current, nullptr, &info, false);
  if (read == io::ReadResult::Failed) {
    failure = {"cannot read " + target, errno};
    return failed();
  }
  bool exists = read == io::ReadResult::Ok;
  if (!exists && !ReallyMissing(path, target, failure)) return failed();
  if (options.inPlace && !SameFileAsSeen(target, seen, exists ? &info : nullptr, error)) return 1;
  if (!edit(exists ? &current : nullptr, replacement, error)) return 1;
  if (!ReplaceAtomically(target, replacement, exists ? &info : nullptr, lock, failure, nullptr, &options))
    return failed();
  if (swept) lock.MarkTemporaries(false);
  return 0;
}

}  // namespace zel::settings

namespace zel::testing {
void SetSaveLockTimeout(int milliseconds) noexcept {
  settings::g_lockTimeoutMs.store(milliseconds > 0 ? milliseconds : 0);
}
}  // namespace zel::testing
