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
//     system has none), fsync, keep the old mode, link it under a temporary name, check that the
//     lock is still the file of its name, put the new file in the old one's place (exchanged, and
//     put back if what came out is not the file merged), fsync the folder. A symlinked file is
//     replaced at its target. A lock file that lost its name (removed by a clean-up, say) or a
//     file that another writer replaced meanwhile sends the save back to 1, under the new lock.
// A failure before the file is replaced leaves the old file as it was, removes the temporary file
// and keeps the changes pending, so that a later save can succeed; no save ever removes the user
// file. A failure is returned with its reason, for the public call to report; what the save meets
// on the way (conflicts, bad lines, a copy kept, a file written back) is reported as it is met.
// The lock of a save is never a child's: see io::OpenLockFile.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "process_lock.h"
#include "settings_file_replace.h"
#include "settings_repository_state.h"

namespace zel::settings {

Status SaveUserLayer(ZELSettingRepositoryState& state) {
  std::lock_guard<zel::ProcessLock> saving(state.saving);
  StepFailure failure;
  auto failed = [&]() {
    return Status(
        ZELSettingStatus_Failed,
        "cannot save " + state.userPath + ": " + Described(failure) +
            (failure.fileChanged ? "; the file holds the new content, which may not survive a system crash, and "
                                   "the next save writes it again"
                                 : "; the file is unchanged and the changes are kept for a later save"));
  };
  // An admin layer's file is never the user's to write, nor is anything put beside it (no folder,
  // lock file or copy): asked again at every save, as links and files may have changed. A rule,
  // not a failure of the system: refused.
  if (std::string clash = UserFileClashOf(state); !clash.empty())
    return {ZELSettingStatus_Refused,
            "cannot save " + state.userPath + ": " + clash + "; nothing was written, the changes are kept"};
  if (io::MakeFolders(state.env, state.userFolder, 0700) < 0) {
    failure = {"cannot create the folder " + state.userFolder, errno};
    return failed();
  }
  std::string target;
  if (!ResolveTarget(state.env, state.userPath, target, failure)) return failed();
  const std::string lockPath = target + ".lock";
  LockFile lock(state.env, state.lockWait);
  Temporaries temporaries;
  bool writeBackReported = false, badCopyKept = false;
  std::uint64_t badCopyOf = 0;
  // Again from the lock when the lock file or the file changed hands before the file could be
  // replaced (Replace::Again): the save then merges what the other save wrote.
  for (int attempt = 0;; ++attempt) {
    if (attempt == kReplaceAttempts) {
      failure = {"the lock file " + lockPath + " or the file keeps being replaced by another program during the save"};
      return failed();
    }
    if (!lock.Acquire(lockPath, failure)) return failed();
    // A process's first save also looks for temporary files that a save killed before the mark
    // in the lock file was written to disk (a crash of the whole system) may have left.
    temporaries.Locked(lock, lock.TakeFresh(), !state.temporariesSwept, target);
    state.temporariesSwept = true;

    // Values written as the administrator's follow the admin files as they are now.
    RereadChangedAdminLayers(state);

    // Another process may have saved since this one last read or wrote the file. Its identity
    // alone cannot tell (an inode number can be reused, timestamps can be coarse), so the bytes
    // are read under the lock as well (from the page cache, a small part of a save) and compared
    // by their hash; they are parsed and merged only when they differ.
    UserFileRead disk = ReadUserFile(state.env, target, false);
    const int error = disk.read.error;
    if (disk.read.result == io::ReadResult::Failed) {
      failure =
          disk.read.lookedAgain
              ? LookedAgainFailure(target, error)
              : StepFailure{
                    target + (error == EISDIR || error == EINVAL ? " is not a regular file and will not be overwritten"
                              : error == EAGAIN ? " keeps changing while it is read, so it will not be overwritten now"
                              : error == ELOOP
                                  ? " is a link that the save did not find, so it will not be overwritten now"
                              : error == ENOENT ? " was reported missing but is there: it will not be overwritten now"
                                                : " exists but cannot be read, so it will not be overwritten"),
                    error == EAGAIN || error == ENOENT ? 0 : error};
      return failed();
    }
    bool exists = disk.read.result == io::ReadResult::Ok;
    if (!exists && !OnlyTheLinkThere(state.env, state.userPath, target, failure)) return failed();
    UserFileRecord& known = state.userFile;
    // Nobody here ever deletes the user file: if it is gone after this process read or wrote it,
    // it was removed from outside, and this process's whole user layer goes back into it.
    bool removedOutside = !exists && known.Seen();
    bool changedOnDisk = exists && !known.Holds(disk.Version());
    bool diskBad = exists && !changedOnDisk && known.BadLines();

    MergeOutcome merged;
    if (changedOnDisk) {
      if (!MergeUserFile(state, target, disk, merged)) {
        failure = {"cannot read " + target + " again to merge it", errno};
        return failed();
      }
      diskBad = merged.badLines;
    }
    ReportConflicts(state, merged.conflicts, target);

    std::string full;  // a text written whole, or
    PieceText text;    // what is written: runs of the file as read, or the full text
    bool changes;
    SettingsStore::SaveSnapshot snapshot;
    {
      std::lock_guard<zel::ShortLock> memory(state.memory);
      if (removedOutside) state.store.MarkAllUserValuesChanged();
      state.store.DropUnchanged();
      changes = state.store.HasChanges();
      if (!changedOnDisk && exists && known.WrittenHere() && !diskBad && disk.kept && changes) {
        // The file is what this process last wrote: only the changed keys need formatting.
        text = state.store.SplicedUserLayerText(disk.bytes);
      } else if (changes || diskBad || known.RewriteOwed()) {
        full = state.store.UserLayerText();
        text = PieceText(full);
      }
      snapshot = state.store.Snapshot();
    }
    if (removedOutside && changes && !writeBackReported) {
      Report(target + " was removed by another program; this session's settings are written back to it");
      writeBackReported = true;
    }
    if (!changes && !diskBad && !known.RewriteOwed()) {
      // Nothing of this process to write: the file already holds every value.
      if (changedOnDisk) known.AfterMerge(disk.Version(), false);  // another process's text, perhaps hand-edited
      if (temporaries.marked && temporaries.swept && !temporaries.left)
        lock.MarkTemporaries(false);  // the folder was cleaned above
      return {};
    }
    if (exists && diskBad && !(badCopyKept && disk.read.hash == badCopyOf)) {
      if (!KeepBadCopy(state.env, target, failure)) return failed();
      badCopyKept = true;
      badCopyOf = disk.read.hash;
    }
    std::uint64_t textHash = 0;
    Replace replaced = ReplaceAtomically(target, text, exists ? &disk.read.info : nullptr, lock, state.temporaryNames,
                                         failure, temporaries.left, &textHash);
    if (replaced == Replace::Again) continue;
    if (replaced == Replace::Done || failure.fileChanged) {
      // The file holds the new text either way; without the folder's sync it is written again next time.
      std::lock_guard<zel::ShortLock> memory(state.memory);
      state.store.MarkSaved(snapshot);
    }
    if (replaced != Replace::Done) {
      // The file may have been merged into memory: re-read it next time rather than trust it.
      if (failure.fileChanged)
        known.AfterUnsyncedWrite();
      else
        known.Forget();
      return failed();
    }
    // Left set if this fails, or if a temporary file could not be removed: the next save then
    // looks at the folder once more.
    temporaries.Done(lock, target);
    struct stat written;
    const bool identified = state.env.Stat(target.c_str(), &written) == 0;
    const FileVersion version{identified ? io::IdentityOf(written) : io::FileIdentity(), textHash};
    known.AfterWrite(identified ? &version : nullptr);
    return {};
  }
}

}  // namespace zel::settings
