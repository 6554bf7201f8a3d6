// What one repository holds: its files, the Env it reaches them through, its values in memory
// and what it knows of its files on disk. The memory lock guards the store and is never held during file I/O (it is
// taken on every read, so it is a short lock); the save lock lets one save (or reread) of the repository run at a time
// and guards what it knows of the files on disk. A child made by fork() holds none of its parent's locks (the lock
// files: io::OpenLockFile; the save lock: process_lock.h; the memory lock: fork_guard.h) and makes a watcher of its
// own.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZELSettingRepository.h"
#include "fork_guard.h"
#include "process_lock.h"
#include "settings_env.h"
#include "settings_file_format.h"
#include "settings_file_io.h"
#include "settings_file_reader.h"
#include "settings_file_replace.h"
#include "settings_layer_report.h"
#include "settings_locations.h"
#include "settings_repository_declarations.h"
#include "settings_status.h"
#include "settings_store.h"
#include "settings_user_file_record.h"
#include "settings_user_merge.h"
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
  // env: every call to the system (settings_env.h); lockWait: how long a save waits for the lock
  // of its file.
  ZELSettingRepositoryState(zel::io::Env& systemEnv, std::chrono::milliseconds saveLockWait)
      : env(systemEnv), lockWait(saveLockWait) {}
  ZELSettingRepositoryState(const ZELSettingRepositoryState&) = delete;
  ZELSettingRepositoryState& operator=(const ZELSettingRepositoryState&) = delete;

  zel::io::Env& env;
  const std::chrono::milliseconds lockWait;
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
  zel::settings::UserFileRecord userFile;            // what a save or refresh knows of the user file
  bool temporariesSwept = false;                     // a save looked for temporary files that killed saves left
  zel::settings::TemporaryNames temporaryNames;      // of this repository's saves

  // Changes made elsewhere: watched once the application asks for them.
  std::unique_ptr<zel::io::SettingsWatcher> watcher;             // admin files, then the user file
  pid_t watcherProcess = 0;                                      // the process that made it
  bool watcherNew = false;                                       // no refresh has compared the files since it was made
  std::vector<std::chrono::steady_clock::time_point> busySince;  // by watched file: a writer has it open
  std::atomic<bool> observer{false};  // only watches the files: a refresh follows them, a removal included; no save
  std::string userClash;  // why the user file is an admin layer's file and so never read or written as the user's

  // The declarations of its keys, read from declarationFolders by the first call that needs them
  // (a write, a question), outside the memory lock; set once, never changed after. The lock that
  // reads them is one that a child made by fork() takes over. No folders given: the process's own
  // (DeclarationFolders()), found by that first call too, so that an open resolves no path for them.
  std::optional<std::vector<std::string>> declarationFolders;
  zel::ProcessLock declarationsLoading;
  std::unique_ptr<zel::settings::RepositoryDeclarations> declarationsRead;
  std::atomic<const zel::settings::RepositoryDeclarations*> declarations{nullptr};
  // By key id, under the memory lock: the declaration that judges the key's writes, null for an
  // undeclared key; ids past its end, or whose entry is kUnjudged, have not been looked up yet.
  std::vector<const ZELSettingDeclaration*> rules;
};

namespace zel::settings {

// A repository of that valid name on the user folder and the admin folders (most authoritative
// first, the mandatory folder, if any, the first of them), its files read through env.
// declarationFolders: where the declarations of its keys are; none given: DeclarationFolders(env).
std::unique_ptr<ZELSettingRepository> OpenRepository(
    const std::string& name, const std::string& userFolder, const std::vector<AdminFolder>& adminFolders, io::Env& env,
    std::chrono::milliseconds lockWait, std::optional<std::vector<std::string>> declarationFolders = std::nullopt);

// The repository's declarations, read at the first call (throws std::bad_alloc only). Call it
// without the memory lock.
const RepositoryDeclarations& DeclarationsOf(ZELSettingRepositoryState& state);

// Reads the admin files and the user file into a new state (problems are reported). A user
// file that is an admin layer's file (UserFileClash) is not read as the user's.
void LoadRepository(ZELSettingRepositoryState& state);
// Why the state's user file can never be the user's (settings_locations.h); "" when it can.
std::string UserFileClashOf(const ZELSettingRepositoryState& state);

// Reads the admin layers whose files changed since they were last read, and applies them; keys
// whose resolved state changed are noted in the store. Call under the save lock, not the
// memory lock. RereadAdminLayer does it for one layer: failed, with the reason, when its file
// cannot be read (its values read before stay).
void RereadChangedAdminLayers(ZELSettingRepositoryState& state);
Status RereadAdminLayer(ZELSettingRepositoryState& state, std::size_t layer);

// A layer's file that a save or a refresh cannot read is a problem of that file, reported when
// its reads start to fail (newFailure), not at every call that meets it again; a refresh that
// meets it fails with that reason, which the sink had then.
Status UnreadableFile(std::string reason, bool newFailure);

// Why a file could not be read (an errno of the steady read), in words for a report.
std::string ReadProblem(int error);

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
// cannot see on every call), merges them and fills changes. Failed when a file could not be read,
// with the reason of the first such file (UnreadableFile; what was read before stays).
Status RefreshLayers(ZELSettingRepositoryState& state, std::vector<RefreshedKey>& changes);

// Saves the user layer. Failed, refused (the user file is an admin layer's) or out of memory,
// with the reason, which the caller reports.
Status SaveUserLayer(ZELSettingRepositoryState& state);

// Why the state is not one the repository's calls can leave ("" when it is): its store's
// invariants and what it knows of the user file. Takes the save lock and the memory lock.
std::string InvariantProblem(ZELSettingRepositoryState& state);

// Reports "message" through the diagnostic sink.
void Report(const std::string& message);

}  // namespace zel::settings
