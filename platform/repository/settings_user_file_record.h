// What this process knows of its user file on disk, for the save and the refresh that compare it
// with the file as it is now: which version of the file the store holds, whether this process
// ever read or wrote it, whether that text had bad lines or is text this process wrote, and
// whether a write is owed to it. Changed only through the transitions below, under the save lock.
#pragma once

#include <cstdint>
#include <utility>

#include "settings_file_io.h"

namespace zel::settings {

// One version of a file's content: its identity on the file system and the hash of its bytes.
// The identity alone cannot tell two versions apart (an inode number can be reused, timestamps
// can be coarse), nor the hash alone that a file was rewritten.
struct FileVersion {
  io::FileIdentity identity;
  std::uint64_t hash = 0;
  bool operator==(const FileVersion&) const = default;
};

class UserFileRecord {
 public:
  // The store holds exactly version's text: read at load, or another writer's text merged by a
  // save or a refresh. badLines: that text had bad lines (a save keeps a copy before rewriting).
  void AfterLoad(const FileVersion& version, bool badLines) noexcept { Hold(version, badLines, false); }
  void AfterMerge(const FileVersion& version, bool badLines) noexcept {
    Hold(version, badLines, false);
    goneReported_ = false;
  }
  // The text the store holds came back under another identity (the file was touched or written
  // again with the same bytes).
  void AfterRecheck(const io::FileIdentity& identity) noexcept {
    version_.identity = identity;
    goneReported_ = false;
  }
  // A save put text it wrote (sorted, one line a key) in the file's place, as version; null when
  // the file's identity could not be told then, so that the next save reads it again.
  void AfterWrite(const FileVersion* version) noexcept {
    if (version)
      Hold(*version, false, true);
    else
      Forget();
    seen_ = true;
    rewriteOwed_ = goneReported_ = false;
  }
  // A save renamed its file into place but could not sync the folder: the file holds the new
  // text, which might not survive a system crash, so the next save writes it again.
  void AfterUnsyncedWrite() noexcept {
    Forget();
    seen_ = rewriteOwed_ = true;
  }
  // The file may hold other text than the store (a save failed after it merged): the next save or
  // refresh reads it and merges it again.
  void Forget() noexcept { known_ = writtenHere_ = false; }
  // The file was removed from outside. A session keeps its values for its next save to write back
  // (told once: true the first time); a process that only watches follows the removal as a fresh
  // reader would, as if it had never seen the file.
  bool AfterRemoval() noexcept {
    Forget();
    return !std::exchange(goneReported_, true);
  }
  void AfterFollowedRemoval() noexcept { known_ = seen_ = writtenHere_ = false; }
  // A refresh's read of the file failed with error (0: it succeeded): true when that is a new
  // failure, to be reported.
  bool AfterRead(int error) noexcept { return std::exchange(readFailing_, error) != error && error != 0; }

  // The store holds exactly the text of version.
  bool Holds(const FileVersion& version) const noexcept { return known_ && version == version_; }
  bool HoldsText(std::uint64_t hash) const noexcept { return known_ && hash == version_.hash; }
  bool HoldsIdentity(const io::FileIdentity& identity) const noexcept {
    return known_ && identity == version_.identity;
  }
  // This process read or wrote the file at some time: if it is gone, it was removed from outside.
  bool Seen() const noexcept { return seen_; }
  // What the store holds had bad lines; it is text this process wrote. Both only while known.
  bool BadLines() const noexcept { return known_ && badLines_; }
  bool WrittenHere() const noexcept { return known_ && writtenHere_; }
  bool RewriteOwed() const noexcept { return rewriteOwed_; }
  // The refreshes' reads of the file have been failing with this errno (0: they succeed).
  int ReadFailing() const noexcept { return readFailing_; }

  // Why the record is not one the transitions can leave; "" when it is.
  const char* Problem() const noexcept {
    if (known_ && !seen_) return "the user file's text is known but the file was never seen";
    if (writtenHere_ && !known_) return "the user file is said to hold this process's text, but no version is known";
    if (writtenHere_ && badLines_) return "text this process wrote is said to have bad lines";
    if (goneReported_ && known_) return "the user file is said to be gone, but a version of it is known";
    return "";
  }

 private:
  void Hold(const FileVersion& version, bool badLines, bool writtenHere) noexcept {
    version_ = version;
    known_ = seen_ = true;
    badLines_ = badLines;
    writtenHere_ = writtenHere;
  }

  FileVersion version_;
  bool known_ = false;        // the store holds exactly version_'s text
  bool seen_ = false;         // this process read or wrote the file at some time
  bool badLines_ = false;     // version_'s text had bad lines
  bool writtenHere_ = false;  // version_'s text is what this process wrote
  bool rewriteOwed_ = false;  // a save renamed its file but could not sync the folder
  bool goneReported_ = false;
  int readFailing_ = 0;
};

}  // namespace zel::settings
