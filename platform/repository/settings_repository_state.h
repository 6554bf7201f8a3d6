// What one repository holds: its files, its values in memory and what it knows of its files on
// disk. The memory lock guards the store and is never held during file I/O (it is taken on every
// read, so it is a short lock); the save lock lets one save (or reread) of the repository run at
// a time and guards the disk fields. A child made by fork() holds none of its parent's locks (the
// lock files: io::OpenLockFile; the save lock: process_lock.h; the memory lock: fork_guard.h) and
// makes a watcher of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "admin_file_edit.h"
#include "fork_guard.h"
#include "process_lock.h"
#include "settings_file_format.h"
#include "settings_file_io.h"
#include "settings_layer_report.h"
#include "settings_store.h"
#include "settings_watcher.h"
#include "short_lock.h"

namespace zel::settings {

// One layer's file as this process last read it.
struct LayerFile {
  io::ReadResult read = io::ReadResult::Missing;
  int error = 0;              // why it could not be read
  io::FileIdentity identity;  // when it was read
  bool badLines = false;      // it had bad lines
  int failing = 0;            // the errno of the reads failing since (reported once)
};

}  // namespace zel::settings

struct ZELSettingRepositoryState {
  std::string name;
  std::string userFolder;
  std::string userPath;
  std::vector<std::string> adminPaths;  // most authoritative first
  // What loading found in each layer's file (beside adminPaths), for explain and check.
  std::vector<zel::settings::LayerReport> adminLayers;
  zel::settings::LayerReport userLayer;

  zel::ShortLock memory;
  zel::settings::ForkGuard forkGuard{memory};
  zel::settings::SettingsStore store;

  zel::ProcessLock saving;
  std::vector<zel::settings::LayerFile> adminFiles;  // by layer, as last read
  zel::io::FileIdentity diskIdentity;                // of the user file as this process last read or wrote it
  std::uint64_t diskHash = 0;                        // ContentHash of its bytes then
  bool diskKnown = false;                            // the store holds exactly that file's content
  bool diskSeen = false;                             // this process read or wrote the user file at some time
  bool diskHasBadLines = false;                      // that content had bad lines (keep a copy before rewriting)
  bool diskWrittenHere = false;                      // that content is text this process wrote (sorted, one line a key)
  std::size_t diskWrittenSize = 0;                   // its size then
  bool rewriteOwed = false;                          // a save renamed its file but could not sync the folder
  bool userUnreadable = false;                       // the user file exists but could not be read: never overwrite
  bool temporariesSwept = false;                     // a save looked for temporary files that killed saves left

  // Changes made elsewhere: watched once the application asks for them.
  std::unique_ptr<zel::io::SettingsWatcher> watcher;             // admin files, then the user file
  pid_t watcherProcess = 0;                                      // the process that made it
  bool watcherNew = false;                                       // no refresh has compared the files since it was made
  std::vector<std::chrono::steady_clock::time_point> busySince;  // by watched file: a writer has it open
  std::atomic<bool> observer{false};  // only watches the files: a refresh follows them, a removal included; no save
  std::string userClash;    // why the user file is an admin layer's file and so never read or written as the user's
  int userReadFailing = 0;  // the errno of the refreshes' failing reads of the user file (reported once)
  bool userGoneReported = false;
};

namespace zel::settings {

// Reads the admin files and the user file into a new state (problems are reported). A user
// file that is an admin layer's file (UserFileClash) is not read as the user's.
void LoadRepository(ZELSettingRepositoryState& state);
// Why the state's user file can never be the user's (settings_locations.h); "" when it can.
std::string UserFileClashOf(const ZELSettingRepositoryState& state);

// Reads the admin layers whose files changed since they were last read, and applies them; keys
// whose resolved state changed are noted in the store. Call under the save lock, not the
// memory lock. RereadAdminLayer does it for one layer and tells whether its file was read.
void RereadChangedAdminLayers(ZELSettingRepositoryState& state);
bool RereadAdminLayer(ZELSettingRepositoryState& state, std::size_t layer);

// Reads the user file as a load does, into a store that holds no user value yet: a piece of
// whole lines at a time, starting at line firstLine. Bad lines and duplicates are collected as
// "path:line: reason" in reports.
class UserTextReader {
 public:
  UserTextReader(ZELSettingRepositoryState& state, std::vector<std::string>& reports);
  ~UserTextReader();
  UserTextReader(const UserTextReader&) = delete;
  UserTextReader& operator=(const UserTextReader&) = delete;
  int Piece(std::string_view text, int firstLine);
  // A line the file reader skipped (longer than it reads): reported unless it was a comment.
  void SkippedLine(int line, bool comment);
  void Finish();
  bool HadBadLines() const;

 private:
  struct Visitor;
  Visitor* visitor_;
};

// The entries of a settings file, parsed but not applied (the first line of a key counts; a
// later one is reported as a duplicate), with the reports of its bad lines.
struct FileEntries {
  std::vector<std::pair<std::string, AdminEntry>> entries;
  std::vector<std::string> reports;
  bool badLines = false;
  std::vector<SkippedLine> skipped;  // the bad lines with the keys they name, for explain and check
};
// Reads path whole, piece by piece, again when it changed while it was read; the result tells
// how the read went (errno then in file.error). layer is that of the entries (0 for a user file).
// Missing only when nothing has the name: a read that said "no such file" is checked again.
struct FileRead {
  LayerFile file;
  std::uint64_t hash = 0;
  FileEntries parsed;
};
FileRead ReadEntries(const std::string& path, FileKind kind, int layer);
// Why a file could not be read (an errno of these reads), in words for a report.
std::string ReadProblem(int error);
// The same for text already in memory.
FileEntries ParseEntries(std::string_view text, const std::string& path, FileKind kind, int layer);

// The user file read whole and steadily (again when it changed while it was read), with its
// hash and, up to kKeptFileLimit, its bytes (not kept when a line had to be skipped). A save
// reads the target it resolved, without following links (io::FileReader::Open). Missing only
// when nothing has the name: a read that said "no such file" is checked again.
struct UserFileRead {
  io::ReadResult result = io::ReadResult::Missing;
  int error = 0;
  struct stat info = {};
  io::FileIdentity identity;
  std::uint64_t hash = 0;
  bool kept = false;
  std::string bytes;
};

inline constexpr off_t kKeptFileLimit = 64 << 20;
UserFileRead ReadUserFile(const std::string& path, bool followLinks = true);

// Merges the user file at path, as ReadUserFile read it, into the store (taking the memory
// lock), as a save or a refresh does: keys set back to what the file held are no change first,
// so that the file decides them. From the bytes kept, or, for a file too large to keep, from a
// second read (checked like the first, so that a file that changes during it is never half
// applied). Bad lines and duplicates are reported. False when the second read fails (errno set).
struct MergeOutcome {
  std::vector<Conflict> conflicts;
  bool badLines = false;
};
bool MergeUserFile(ZELSettingRepositoryState& state, const std::string& path, const UserFileRead& disk,
                   MergeOutcome& outcome);

// A key whose resolved state changed in a refresh, as the repository reports it.
struct RefreshedKey {
  std::string key;
  bool hasValue = false;
  std::string value;  // as a settings file writes it
  Origin origin = Origin::None;
  bool locked = false;
  std::string file;  // where the value comes from now, its line and layer (-1 the user's, -3 none)
  int line = 0;
  int layer = -3;
  std::string changedFile;
  bool conflict = false;
  std::string fileValue;
};

// The watcher's descriptor, made on the first call; -1 when the system gives none.
int ChangeDescriptor(ZELSettingRepositoryState& state);
// Reads again the layers whose files changed (all of them, the first time, and those the watcher
// cannot see on every call), merges them and fills changes. 0, or 1 when a file could not be read
// (reported; what was read before stays).
long RefreshLayers(ZELSettingRepositoryState& state, std::vector<RefreshedKey>& changes);

// Saves the user layer; 0 or non-zero (the reason is reported).
long SaveUserLayer(ZELSettingRepositoryState& state);

// Edits a file under its lock file and replaces it atomically, as a save does (for tools
// editing admin files): edit gets the current content (null when there is no file) and fills
// the new one, or returns false with the reason. options (admin_file_edit.h) say whether links
// are followed, a new file's mode and how the lock file is shared. 0, or non-zero with the
// reason in error.
using FileEdit = std::function<bool(const std::string* current, std::string& replacement, std::string& error)>;
long EditFileContent(const std::string& path, const FileEdit& edit, std::string& error,
                     const EditOptions& options = EditOptions());

// Reports "message" through the diagnostic sink.
void Report(const std::string& message);
// "key: this session's value ..., the file ... holds ...", for each conflict a merge found.
void ReportConflicts(ZELSettingRepositoryState& state, const std::vector<Conflict>& conflicts, const std::string& file);

}  // namespace zel::settings
