// Replacing a settings file atomically under its lock file: the pieces a save of the user file
// and an edit of an admin file share.
// - The lock is a kernel lock (fcntl) on <file>.lock, released when its holder dies, taken only
//   on the file that still has that name, waited for a bounded time.
// - Temporary files are made only while the lock is held, and the lock file's first byte marks
//   that one may exist, so that the next save removes what a killed one left.
// - The new content goes to an unnamed file in the same folder (a named temporary file where the
//   file system has none), flushed, linked under a temporary name, and put in the file's place
//   only while that is the file that was read; then the folder is flushed.
// A failure before the file is replaced leaves it as it was and removes the temporary file. The
// lock of a save is never a child's: see io::OpenLockFile. Every call goes through the Env given.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "admin_file_edit.h"
#include "settings_env.h"
#include "settings_status.h"
#include "settings_text_splice.h"

namespace zel::settings {

// How long a save or an edit waits for the lock of a file that another process holds.
inline constexpr std::chrono::milliseconds kLockWait{10000};

// Why a step of a save or an edit failed.
struct StepFailure {
  std::string step;
  int error = 0;             // 0: the step says everything
  bool fileChanged = false;  // the rename was done: the file holds the new content
};
// "step: what errno says".
std::string Described(const StepFailure& failure);

// Attempts of one save or edit that find the lock file or the file replaced under them.
inline constexpr int kReplaceAttempts = 20;

// The file a save must replace: path, or the end of its chain of symbolic links.
bool ResolveTarget(io::Env& env, const std::string& path, std::string& target, StepFailure& failure);
// A read of name said "no such file", and looking again found something there (error ENOENT) or
// could not tell (its errno): the reason a save or an edit does not write the file now.
StepFailure LookedAgainFailure(const std::string& name, int error);
// After a read found nothing at target, resolved from path: path must hold nothing either but the
// link that led to target (a new file, or a link to one not made yet). False with the reason.
bool OnlyTheLinkThere(io::Env& env, const std::string& path, const std::string& target, StepFailure& failure);

class LockFile {
 public:
  // wait: how long Acquire waits for a lock that another process holds.
  LockFile(io::Env& env, std::chrono::milliseconds wait) noexcept : env_(env), wait_(wait) {}
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile() { Release(); }

  // Takes the lock of path, waiting a bounded time. A lock counts only on the file that still
  // has that name: one deleted or replaced meanwhile (by a user, by a file-sync tool) would let
  // two saves run at once, so then the new file is locked instead. Called again while the lock
  // is held, it checks that the lock is still that file's, and takes the new one if not.
  // options, for an admin file's edit, say how the lock file is shared.
  bool Acquire(const std::string& path, StepFailure& failure, const EditOptions* options = nullptr);
  // Whether the lock is on another file than the last time this was asked (the first time: yes).
  bool TakeFresh();
  // The lock is still on the file of path: named true. named false when the name went to another
  // file or to none; false with the reason in failure when that cannot be told.
  bool StillNamed(const std::string& path, bool& named, StepFailure& failure) const;

  // The lock file's first byte is '1' from before a save may make a named temporary file until
  // it has removed it again: a save killed in between leaves the mark, and the next save that
  // takes the lock looks for what it left. Without the mark no save has to list the folder. A
  // byte that cannot be read counts as a mark.
  bool MayHaveTemporaries() const;
  bool MarkTemporaries(bool mayHave);
  void NoteMarked() { marked_ = true; }
  io::Env& env() const noexcept { return env_; }

 private:
  void Release();
  io::Env& env_;
  std::chrono::milliseconds wait_;
  int fd_ = -1;
  dev_t device_ = 0;  // of the file locked
  ino_t inode_ = 0;
  pid_t process_ = 0;
  bool fresh_ = false;
  bool marked_ = false;
};

// What a save or edit knows of the temporary files in the folder, by the lock file's mark:
// those of killed saves are removed when the mark says so (or always: sweepAnyway), and so is
// one that an attempt of this save could not remove itself (left). The mark is cleared at the
// end only when nothing can be left.
struct Temporaries {
  bool marked = false;  // the lock file said a killed save may have left some
  bool swept = false;   // the folder was cleaned since
  bool left = false;    // this save left one (its remove failed, or a file came out it could not tell)

  // Under the lock; fresh: a lock file new to this save.
  void Locked(LockFile& lock, bool fresh, bool sweepAnyway, const std::string& target);
  // After the file was replaced.
  void Done(LockFile& lock, const std::string& target);
  void Sweep(io::Env& env, const std::string& target);
};

// Names for the temporary files of saves beside a target, "." <name> ".tmp-" and twelve of
// [a-z0-9]: a random seed drawn at the first name (from the Env; where it gives none, the clock
// and the process id), then a counter through a mixing function, so that later saves ask the
// kernel for no randomness. Two names that meet anyway are told apart by O_EXCL and by link
// refusing an existing name. Not synchronised: one save at a time.
class TemporaryNames {
 public:
  std::string Next(io::Env& env, const std::string& target);

 private:
  std::uint64_t seed_ = 0;
  std::uint64_t count_ = 0;
  bool seeded_ = false;
};

enum class Replace {
  Done,
  Failed,  // failure says why (and whether the file holds the new content all the same)
  Again,   // the lock file or the file changed hands meanwhile: take the lock again and merge again
};

// Writes text as target's new content, under lock (and through its Env): an unnamed file flushed to disk with old's
// mode (a new file's default mode without old), linked under a temporary name while the lock
// file carries the mark, then, if the lock is still the file of its name, put in target's place
// only while target is the file that was read (old; null when there was none), the folder
// flushed. hash, when given (a save), receives ContentHash(text), computed as the text is written
// in steps, each handed to the device at once so that it writes a large file while the rest is
// copied.
// On failure before that nothing is left behind (or, where a named temporary file cannot be
// removed, the mark stays for the next save: leftTemporary). edit, for an admin file's edit,
// gives a new file's mode (whatever the umask) and the group rules.
Replace ReplaceAtomically(const std::string& target, const PieceText& text, const struct stat* old, LockFile& lock,
                          TemporaryNames& names, StepFailure& failure, bool& leftTemporary,
                          std::uint64_t* hash = nullptr, const EditOptions* edit = nullptr);

// Keeps the file with bad lines beside it, as <target>.bad-<time>, before it is rewritten
// without them (reported).
bool KeepBadCopy(io::Env& env, const std::string& target, StepFailure& failure);

// Edits a file under its lock file and replaces it atomically, as a save does (for tools
// editing admin files): edit gets the current content (null when there is no file) and fills
// the new one, or returns false with the reason. options (admin_file_edit.h) say whether links
// are followed, a new file's mode and how the lock file is shared; wait, how long the lock is
// waited for. Failed, with the reason (edit's own, or the step that failed), when the file is not
// edited.
using FileEdit = std::function<bool(const std::string* current, std::string& replacement, std::string& error)>;
Status EditFileContent(io::Env& env, std::chrono::milliseconds wait, const std::string& path, const FileEdit& edit,
                       const EditOptions& options = EditOptions());

}  // namespace zel::settings
