#include "settings_file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#include "fork_guard.h"
#include "path_parts.h"
#include "settings_content_hash.h"
#include "settings_file_io.h"
#include "settings_file_reader.h"
#include "settings_repository_state.h"

namespace zel::settings {

namespace {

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
bool RemoveStaleTemporaries(io::Env& env, const std::string& folder, const std::string& base) {
  std::vector<std::string> names;
  if (env.ListFolder(folder.c_str(), names) < 0) return false;
  bool all = true;
  for (const std::string& name : names)
    if (IsTemporaryOf(name, base) && env.Unlink((folder + "/" + name).c_str()) < 0 && errno != ENOENT) all = false;
  return all;
}

}  // namespace

std::string TemporaryNames::Next(io::Env& env, const std::string& target) {
  if (!seeded_) {
    if (env.RandomBytes(&seed_, sizeof seed_) != 0)
      seed_ = static_cast<std::uint64_t>(env.Now().time_since_epoch().count()) ^
              (static_cast<std::uint64_t>(getpid()) << 40);
    seeded_ = true;
  }
  std::uint64_t x = seed_ + ++count_ * 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = FolderOf(target) + "/." + BaseNameOf(target);
  name.append(kTemporaryMark);
  for (std::size_t i = 0; i < kSuffixLength; ++i, x /= 36) name += letters[x % 36];
  return name;
}

std::string Described(const StepFailure& failure) {
  return failure.step + (failure.error ? std::string(": ") + std::strerror(failure.error) : "");
}

bool ResolveTarget(io::Env& env, const std::string& path, std::string& target, StepFailure& failure) {
  target = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info;
    if (env.Lstat(target.c_str(), &info) < 0) {
      if (errno == ENOENT) return true;  // a new file, or a link to one that does not exist yet
      failure = {"cannot examine " + target, errno};
      return false;
    }
    if (!S_ISLNK(info.st_mode)) return true;
    char buffer[4096];
    ssize_t n = env.Readlink(target.c_str(), buffer, sizeof buffer - 1);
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

StepFailure LookedAgainFailure(const std::string& name, int error) {
  if (error == ENOENT) return {name + " was reported missing but is there: it will not be overwritten now"};
  return {"cannot tell whether " + name + " exists, so it will not be overwritten", error};
}

bool OnlyTheLinkThere(io::Env& env, const std::string& path, const std::string& target, StepFailure& failure) {
  if (path == target) return true;
  struct stat info;
  if (env.Lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) return true;
    errno = ENOENT;
  } else if (errno == ENOENT) {
    return true;
  }
  failure = LookedAgainFailure(path, errno);
  return false;
}

bool LockFile::Acquire(const std::string& path, StepFailure& failure, const EditOptions* options) {
  const auto deadline = env_.Now() + wait_;
  auto pause = std::chrono::microseconds(200);
  int replaced = 0;
  for (;;) {
    if (fd_ < 0) {
      fd_ = io::OpenLockFile(env_, path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, options ? options->lockMode : 0600);
      if (fd_ < 0) {
        failure = {"cannot open the lock file " + path, errno};
        return false;
      }
      process_ = ThisProcess();
      fresh_ = true;
      if (options) ShareLockFile(env_, fd_, *options);
    }
    if (io::TryLockFile(env_, fd_) == 0) {
      struct stat held;
      if (env_.Fstat(fd_, &held) < 0) {
        failure = {"cannot examine the lock file " + path, errno};
        return false;
      }
      device_ = held.st_dev;
      inode_ = held.st_ino;
      bool named = false;
      if (!StillNamed(path, named, failure)) return false;
      if (named) return true;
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
    if (env_.Now() >= deadline) {
      char waited[32];
      std::snprintf(waited, sizeof waited, "%g", static_cast<double>(wait_.count()) / 1000.0);
      failure = {"the lock " + path + " is held by another process (waited " + waited + " s)"};
      return false;
    }
    env_.SleepFor(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

bool LockFile::TakeFresh() { return std::exchange(fresh_, false); }

bool LockFile::StillNamed(const std::string& path, bool& named, StepFailure& failure) const {
  struct stat now;
  int found = env_.Lstat(path.c_str(), &now);
  if (found < 0 && errno != ENOENT) {
    failure = {"cannot examine the lock file " + path, errno};
    return false;
  }
  named = found == 0 && now.st_dev == device_ && now.st_ino == inode_;
  return true;
}

bool LockFile::MayHaveTemporaries() const {
  char mark = 0;
  ssize_t n = env_.Pread(fd_, &mark, 1, 0);
  return n < 0 || (n == 1 && mark == '1');
}

bool LockFile::MarkTemporaries(bool mayHave) {
  if (mayHave == marked_) return true;
  char mark = mayHave ? '1' : '0';
  bool ok = env_.Pwrite(fd_, &mark, 1, 0) == 1;
  if (ok) marked_ = mayHave;
  return ok;
}

void LockFile::Release() {
  // In a child made by fork() during a save, the descriptor went at the fork.
  if (fd_ >= 0 && process_ == ThisProcess()) io::CloseLockFile(env_, fd_);
  fd_ = -1;
  marked_ = false;
}

void Temporaries::Locked(LockFile& lock, bool fresh, bool sweepAnyway, const std::string& target) {
  if (fresh) {
    marked = lock.MayHaveTemporaries();
    if (marked) lock.NoteMarked();
    swept = false;
  }
  if ((fresh && (marked || sweepAnyway)) || left) Sweep(lock.env(), target);
  if (left) lock.MarkTemporaries(true);  // perhaps a new lock file, without the mark
}

void Temporaries::Done(LockFile& lock, const std::string& target) {
  if (left) Sweep(lock.env(), target);
  if ((!marked || swept) && !left) lock.MarkTemporaries(false);
}

void Temporaries::Sweep(io::Env& env, const std::string& target) {
  swept = RemoveStaleTemporaries(env, FolderOf(target), BaseNameOf(target));
  if (swept) left = false;
}

namespace {

// Copies target's bytes to copy, a new file; false with errno.
bool CopyFile(io::Env& env, const std::string& target, const std::string& copy) {
  io::FileReader reader(env);
  if (reader.Open(target) != io::ReadResult::Ok) return false;
  int fd = env.Open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::string_view piece;
  bool ok = true;
  while (ok && reader.Next(piece)) ok = io::WriteAll(env, fd, piece.data(), piece.size()) == 0;
  ok = ok && !reader.Failed() && env.Fsync(fd) == 0;
  int saved = errno;
  ok = env.Close(fd) == 0 && ok;
  if (!ok) {
    env.Unlink(copy.c_str());
    errno = saved;
  }
  return ok;
}

// A name beside target for a copy kept aside: target + suffix + the time, and "-1", "-2"...
// when that is taken. keep(name) makes the copy: false with errno (EEXIST: the name is taken).
template <class Keep>
bool KeepAside(io::Env& env, const std::string& target, const char* suffix, Keep keep, std::string& kept) {
  std::time_t now = env.TimeOfDay();
  std::tm utc;
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string base = target + suffix + stamp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    kept = attempt ? base + "-" + std::to_string(attempt) : base;
    if (keep(kept)) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

bool KeepBadCopy(io::Env& env, const std::string& target, StepFailure& failure) {
  std::string copy;
  bool kept = KeepAside(
      env, target, ".bad-",
      [&](const std::string& name) {
        if (env.Link(target.c_str(), name.c_str()) == 0) return true;
        // No hard links here: copy the bytes instead.
        return errno != EEXIST && CopyFile(env, target, name);
      },
      copy);
  if (!kept) {
    int error = errno;
    failure = {error == EEXIST ? "cannot find a free name for a copy of " + target
                               : "cannot keep a copy of " + target + " with its bad lines as " + copy,
               error};
    return false;
  }
  Report("kept " + target + " with its bad lines as " + copy);
  return true;
}

namespace {

bool SyncFolder(io::Env& env, const std::string& folder, StepFailure& failure) {
  int fd = env.Open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) {
    failure = {"cannot open the folder " + folder, errno};
    return false;
  }
  bool ok = env.Fsync(fd) == 0;
  int saved = errno;
  env.Close(fd);
  if (!ok) failure = {"cannot sync the folder " + folder, saved};
  return ok;
}

// The same file as the one read then: a rename leaves a file's device, inode, size and
// modification time as they were (only its change time moves).
bool SameFileAsRead(const struct stat& now, const struct stat& read) {
  return now.st_dev == read.st_dev && now.st_ino == read.st_ino && now.st_size == read.st_size &&
         now.st_mtim.tv_sec == read.st_mtim.tv_sec && now.st_mtim.tv_nsec == read.st_mtim.tv_nsec;
}

// Puts the new file, named temporary, in target's place as rename does, but only while target
// is the file that was read (old; null when there was none), so that a save never replaces a
// file it has not merged, whoever wrote it: the two names are exchanged, and when what came out
// is another file (written by a program that took no lock, or by a save whose lock file was new
// because this one's had been removed) it goes back, and the save merges again. Where the file
// system cannot exchange names (EINVAL, or EXDEV from some layered file systems), a plain rename
// does. leftTemporary: a temporary name could not
// be removed (the mark must stay for a later save to remove it).
Replace Install(io::Env& env, const std::string& target, const std::string& temporary, const struct stat* old,
                StepFailure& failure, bool& leftTemporary) {
  auto removeTemporary = [&] {
    if (env.Unlink(temporary.c_str()) < 0) leftTemporary = true;
  };
  int swapped =
      old ? env.Exchange(temporary.c_str(), target.c_str()) : env.RenameNoReplace(temporary.c_str(), target.c_str());
  if (swapped < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EXDEV)) {
    swapped = env.Rename(temporary.c_str(), target.c_str());
    old = nullptr;  // nothing came out to compare
  }
  if (swapped < 0) {
    int error = errno;
    removeTemporary();
    // The file went, or came, since it was read, or the new file went (removed as a killed
    // save's by another save whose lock file was new): read it again.
    if (error == ENOENT || (!old && error == EEXIST)) return Replace::Again;
    failure = {"cannot rename " + temporary + " to " + target, error};
    return Replace::Failed;
  }
  if (!old) return Replace::Done;
  struct stat out;
  bool examined = env.Lstat(temporary.c_str(), &out) == 0;
  int error = errno;
  if (examined && SameFileAsRead(out, *old)) {
    removeTemporary();  // the old file
    return Replace::Done;
  }
  // Gone already: a save that took a new lock file since (this one's was removed) removed it as
  // a killed save's and read the file after the exchange. Merged again after that save (and,
  // should it be there after all, removed then).
  if (!examined && error == ENOENT) {
    leftTemporary = true;
    return Replace::Again;
  }
  // Another file came out, or what came out cannot be told: it goes back.
  if (env.Exchange(temporary.c_str(), target.c_str()) < 0) {
    int putBack = errno;
    leftTemporary = true;
    if (!examined) {
      failure = {"cannot examine " + temporary + " (" + std::strerror(error) + ") nor put it back as " + target,
                 putBack, true};
      return Replace::Failed;
    }
    // Another program's file is out of its place: kept beside it, under a name no save removes.
    std::string kept;
    bool aside = KeepAside(
        env, target, ".replaced-",
        [&](const std::string& name) { return env.RenameNoReplace(temporary.c_str(), name.c_str()) == 0; }, kept);
    failure = {"another program replaced " + target +
                   " during the save, and its file cannot be put back; it is kept as " + (aside ? kept : temporary),
               putBack, true};
    return Replace::Failed;
  }
  removeTemporary();  // this save's file, out again
  if (!examined) {
    failure = {"cannot examine " + temporary, error};
    return Replace::Failed;
  }
  return Replace::Again;
}

// A save's text is written in steps of the file, each handed to the device as soon as it is
// written (a hint: the fsync that follows writes whatever is left), so that the device writes the
// start of a large file while the rest is copied; each step is hashed while the processor's cache
// still holds it. An edit (no hash asked for) writes each piece whole.
constexpr std::size_t kWriteStep = 1 << 20;
bool WriteInSteps(io::Env& env, int fd, const PieceText& text, std::uint64_t* hash) {
  const std::size_t step = hash ? kWriteStep : std::numeric_limits<std::size_t>::max();
  ContentHasher hasher;
  bool ok = true;
  std::size_t inStep = 0;  // bytes of the current step written
  text.ForEach([&](std::string_view piece) {
    while (ok && !piece.empty()) {
      const std::string_view part = piece.substr(0, step - inStep);
      ok = io::WriteAll(env, fd, part.data(), part.size()) == 0;
      if (!ok) return;
      piece.remove_prefix(part.size());
      if (!hash) continue;
      hasher.Add(part);
      if ((inStep += part.size()) < step) continue;
      env.StartWriteback(fd);
      inStep = 0;
    }
  });
  if (!ok || !hash) return ok;
  if (inStep > 0) env.StartWriteback(fd);
  *hash = hasher.Finish();
  return true;
}

}  // namespace

Replace ReplaceAtomically(const std::string& target, const PieceText& text, const struct stat* old, LockFile& lock,
                          TemporaryNames& names, StepFailure& failure, bool& leftTemporary, std::uint64_t* hash,
                          const EditOptions* edit) {
  io::Env& env = lock.env();
  const std::string folder = FolderOf(target), lockPath = target + ".lock";
  mode_t mode = old ? 0600 : 0666;
  std::string temporary;
  bool named = false;
  int fd = io::OpenUnnamedFile(env, folder, mode);
  if (fd < 0 && errno == EOPNOTSUPP) {
    named = true;
    if (!lock.MarkTemporaries(true)) {
      failure = {"cannot write the lock file " + lockPath, errno};
      return Replace::Failed;
    }
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
      temporary = names.Next(env, target);
      fd = env.Open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    failure = {"cannot create a temporary file in " + folder, errno};
    return Replace::Failed;
  }
  auto removeTemporary = [&] {
    if (env.Unlink(temporary.c_str()) < 0) leftTemporary = true;
  };
  auto fail = [&](const std::string& step) {
    failure = {step, errno};
    env.Close(fd);
    if (named) removeTemporary();
    return Replace::Failed;
  };
  const std::string what = named ? temporary : "a new file in " + folder;
  if (!WriteInSteps(env, fd, text, hash)) return fail("cannot write " + what);
  // An admin file keeps its group (a new one takes its folder's, where this user may give it), so
  // that administrators who share it through a group go on sharing it; before the mode, which
  // a change of group may clear the set-group-ID bit of.
  if (edit && edit->keepGroup) {
    const gid_t group = old ? old->st_gid : edit->newFileGroup;
    if (group != static_cast<gid_t>(-1) && env.Fchown(fd, static_cast<uid_t>(-1), group) < 0 && old)
      return fail("cannot give " + what + " the group of " + target);
  }
  const mode_t newMode = edit ? edit->newFileMode : 0;
  if (old && env.Fchmod(fd, old->st_mode & 07777) < 0) return fail("cannot set the mode of " + what);
  if (!old && newMode && env.Fchmod(fd, newMode) < 0) return fail("cannot set the mode of " + what);
  if (env.Fsync(fd) < 0) return fail("cannot flush " + what);
  if (!named) {
    if (!lock.MarkTemporaries(true)) return fail("cannot write the lock file " + lockPath);
    int linked = -1;
    for (int attempt = 0; attempt < 20 && linked < 0; ++attempt) {
      temporary = names.Next(env, target);
      linked = io::LinkUnnamedFile(env, fd, temporary);
      if (linked < 0 && errno != EEXIST) break;
    }
    if (linked < 0) return fail("cannot name the new file in " + folder);
    named = true;
  }
  if (env.Close(fd) < 0) {
    failure = {"cannot close " + temporary, errno};
    removeTemporary();
    return Replace::Failed;
  }
  // Right before the file is replaced, the lock must still be the file of its name: one removed
  // meanwhile (by a clean-up of "stale" lock files, say) leaves the name to a new lock file that
  // another save may hold now, writing the file too. Then this save takes that lock and merges
  // again.
  bool stillNamed = false;
  if (!lock.StillNamed(lockPath, stillNamed, failure)) {
    removeTemporary();
    return Replace::Failed;
  }
  if (!stillNamed) {
    removeTemporary();
    return Replace::Again;
  }
  Replace installed = Install(env, target, temporary, old, failure, leftTemporary);
  if (installed != Replace::Done) return installed;
  // The file holds the new content now; should the folder not reach the disk, it might not
  // survive a crash of the system, but it is never taken back.
  if (!SyncFolder(env, folder, failure)) {
    failure.fileChanged = true;
    return Replace::Failed;
  }
  return Replace::Done;
}

Status EditFileContent(io::Env& env, std::chrono::milliseconds wait, const std::string& path, const FileEdit& edit,
                       const EditOptions& options) {
  StepFailure failure;
  std::string target = path, error;
  LockFile lock(env, wait);
  TemporaryNames names;
  auto failed = [&]() { return Status(ZELSettingStatus_Failed, Described(failure)); };
  auto stopped = [&]() { return Status(ZELSettingStatus_Failed, std::move(error)); };  // error says why
  if (io::MakeFolders(env, FolderOf(path), 0755) < 0) {
    failure = {"cannot create the folder " + FolderOf(path), errno};
    return failed();
  }
  struct stat seen;  // in place: the file as it stands under the lock
  if (options.inPlace &&
      (!RefuseLinkedFile(env, path, seen, error) || !RefuseLinkedFile(env, path + ".lock", seen, error)))
    return stopped();
  if (!options.inPlace && !ResolveTarget(env, path, target, failure)) return failed();
  Temporaries temporaries;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kReplaceAttempts) {
      failure = {"the lock file " + target + ".lock or the file keeps being replaced by another program"};
      return failed();
    }
    if (!lock.Acquire(target + ".lock", failure, options.shareLock ? &options : nullptr)) return failed();
    // Edits are rare: look at the folder every time, whatever the mark says.
    temporaries.Locked(lock, lock.TakeFresh(), true, target);
    if (options.inPlace && !RefuseLinkedFile(env, target, seen, error)) return stopped();
    // Read under the lock, so that no save or edit lands between the read and the rewrite.
    std::string current, replacement;
    io::SteadyRead read = io::ReadWholeFile(env, target, current, false);
    if (read.result == io::ReadResult::Failed) {
      failure =
          read.lookedAgain ? LookedAgainFailure(target, read.error) : StepFailure{"cannot read " + target, read.error};
      return failed();
    }
    bool exists = read.result == io::ReadResult::Ok;
    const struct stat& info = read.info;
    if (!exists && !OnlyTheLinkThere(env, path, target, failure)) return failed();
    if (options.inPlace && !SameFileAsSeen(target, seen, exists ? &info : nullptr, error)) return stopped();
    if (!edit(exists ? &current : nullptr, replacement, error)) return stopped();
    Replace replaced = ReplaceAtomically(target, PieceText(replacement), exists ? &info : nullptr, lock, names, failure,
                                         temporaries.left, nullptr, &options);
    if (replaced == Replace::Again) continue;
    if (replaced != Replace::Done) return failed();
    temporaries.Done(lock, target);
    return {};
  }
}

}  // namespace zel::settings
