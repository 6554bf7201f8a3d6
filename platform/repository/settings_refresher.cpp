// Reading the layers again when their files changed elsewhere, merged as a save merges: keys this
// process changed and has not saved keep its value; every other key follows the files. The
// watcher tells which files may have changed; files it cannot see (no inotify, a network file
// system) are compared on every refresh. A file a writer still has open is read once it closed.
// A file that cannot be read keeps what was read from it before; it is reported when its reads
// start to fail, and every refresh that meets it fails with that reason (the first such file's).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "settings_file_format.h"
#include "settings_repository_state.h"

namespace zel::settings {

namespace {

// How long a refresh waits for a writer that keeps a file open before reading it all the same.
constexpr auto kBusyLimit = std::chrono::seconds(2);

// A child made by fork() shares its parent's inotify instance: reading it would take the
// parent's notices. So a process uses only a watcher it made itself; the inherited one is closed
// (which leaves the parent's watches as they are).
void EnsureWatcher(ZELSettingRepositoryState& state) {
  const pid_t self = ThisProcess();
  if (state.watcher && state.watcherProcess == self) return;
  state.watcher.reset();
  std::vector<std::string> paths = state.adminPaths;
  paths.push_back(state.userPath);
  // The watcher last: with it in place, everything it needs must be there, even when memory ran
  // out on the way.
  state.busySince.assign(paths.size(), {});
  state.watcher = std::make_unique<io::SettingsWatcher>(state.env, paths);
  state.watcherProcess = self;
  state.watcherNew = true;
}

// The last read of the file of watched path i failed: the notice that it changed went with that
// read, so the file is read again on every refresh until a read succeeds.
bool LastReadFailed(const ZELSettingRepositoryState& state, std::size_t i) {
  return i < state.adminFiles.size() ? state.adminFiles[i].failing != 0 : state.userFile.ReadFailing() != 0;
}

// Whether the file of watched path i must be compared now: always without a watch that sees it,
// else when the watcher saw something or its last read failed, and never while a writer has it
// open (for a while).
bool MustLook(ZELSettingRepositoryState& state, std::span<const io::WatchedFileState> seen, std::size_t i) {
  using Clock = std::chrono::steady_clock;
  if (seen[i].beingWritten) {
    const Clock::time_point now = state.env.Now();
    if (state.busySince[i] == Clock::time_point{}) state.busySince[i] = now;
    return now - state.busySince[i] > kBusyLimit;
  }
  bool closedSince = state.busySince[i] != Clock::time_point{};
  state.busySince[i] = {};
  return state.watcherNew || state.watcher->NeedsTimer(i) || seen[i].changed || closedSince || LastReadFailed(state, i);
}

// The user file's reads fail with error (an errno): the values read before stay.
Status UnreadableUserFile(ZELSettingRepositoryState& state, int error) {
  return UnreadableFile(
      "cannot read " + state.userPath + " again: " + ReadProblem(error) + "; the values read before stay",
      state.userFile.AfterRead(error));
}

// The user file, again if it changed: merged into the store. Failed when it could not be read.
Status RereadUserFile(ZELSettingRepositoryState& state, std::vector<Conflict>& conflicts) {
  if (!state.userClash.empty()) return {};  // an admin layer's file: read as that layer only
  UserFileRecord& known = state.userFile;
  struct stat info;
  if (state.env.Stat(state.userPath.c_str(), &info) == 0 && known.HoldsIdentity(io::IdentityOf(info))) return {};
  UserFileRead disk = ReadUserFile(state.env, state.userPath);
  if (disk.read.result == io::ReadResult::Failed) return UnreadableUserFile(state, disk.read.error);
  known.AfterRead(0);
  if (disk.read.result == io::ReadResult::Missing && state.observer) {
    // A process that only watches follows the files as a fresh reader would: the values go.
    if (known.Seen()) {
      UserFileRead none;
      none.read.result = io::ReadResult::Ok;
      none.kept = true;
      MergeOutcome outcome;
      MergeUserFile(state, state.userPath, none, outcome);
    }
    known.AfterFollowedRemoval();
    return {};
  }
  if (disk.read.result == io::ReadResult::Missing) {
    // Nobody here deletes the user file: gone after this process read it (the read checked
    // that it is really gone), it was removed from outside, and this process keeps its values
    // for the next save to write back. They are owed to the file from now on, as changes, so
    // that they stay owed when another session makes the file again before that save.
    if (known.Seen() && known.AfterRemoval()) {
      {
        std::lock_guard<zel::ShortLock> memory(state.memory);
        state.store.MarkAllUserValuesChanged();
      }
      Report(state.userPath + " was removed by another program; this session keeps its settings, and its next save " +
             "writes them back");
    }
    return {};
  }
  if (known.HoldsText(disk.read.hash)) {
    known.AfterRecheck(disk.read.Identity());
    return {};
  }
  MergeOutcome outcome;
  // A file too large to keep is read a second time to merge: that read can fail too.
  if (!MergeUserFile(state, state.userPath, disk, outcome)) return UnreadableUserFile(state, errno);
  conflicts = std::move(outcome.conflicts);
  known.AfterMerge(disk.Version(), outcome.badLines);  // another writer's text now
  return {};
}

std::string EntryText(const FileEntry& entry) {
  if (!entry.present) return "no entry";
  std::string text;
  AppendValueText(text, entry.value);
  return text;
}

// The key's state now, as a change tells it; under the memory lock.
RefreshedKey Describe(ZELSettingRepositoryState& state, KeyId id, int source) {
  const Provenance provenance = state.store.ProvenanceOf(id);
  RefreshedKey change;
  change.key = std::string(state.store.KeyOf(id));
  change.origin = provenance.origin;
  if (provenance.value) {
    change.hasValue = true;
    AppendValueText(change.value, *provenance.value);
  }
  change.locked = provenance.locked;
  change.layer = provenance.layer;
  change.line = static_cast<int>(provenance.line);
  if (provenance.layer >= 0)
    change.file = state.adminPaths[static_cast<std::size_t>(provenance.layer)];
  else if (provenance.layer == kUserLayer)
    change.file = state.userPath;
  change.changedFile =
      source == SettingsStore::kUserSource ? state.userPath : state.adminPaths[static_cast<std::size_t>(source)];
  return change;
}

}  // namespace

int ChangeDescriptor(ZELSettingRepositoryState& state) {
  std::lock_guard<zel::ProcessLock> saving(state.saving);
  EnsureWatcher(state);
  return state.watcher->Descriptor();
}

Status RefreshLayers(ZELSettingRepositoryState& state, std::vector<RefreshedKey>& changes) {
  std::lock_guard<zel::ProcessLock> saving(state.saving);
  EnsureWatcher(state);
  std::span<const io::WatchedFileState> seen = state.watcher->Drain();
  Status failure;  // of the first file that could not be read
  auto note = [&failure](Status&& read) {
    if (failure.ok()) failure = std::move(read);
  };
  for (std::size_t layer = 0; layer < state.adminPaths.size(); ++layer)
    if (MustLook(state, seen, layer)) note(RereadAdminLayer(state, layer));
  std::vector<Conflict> conflicts;
  if (MustLook(state, seen, state.adminPaths.size())) note(RereadUserFile(state, conflicts));
  state.watcherNew = false;
  ReportConflicts(state, conflicts, state.userPath);

  std::lock_guard<zel::ShortLock> memory(state.memory);
  std::vector<SettingsStore::MergedKey> merged = state.store.TakeMergedKeys();
  if (merged.empty() && conflicts.empty()) return failure;
  std::vector<KeyId> described;
  for (const SettingsStore::MergedKey& key : merged) {
    changes.push_back(Describe(state, key.id, key.source));
    described.push_back(key.id);
  }
  for (const Conflict& conflict : conflicts) {
    auto at = std::find(described.begin(), described.end(), conflict.id);
    if (at == described.end()) {
      changes.push_back(Describe(state, conflict.id, SettingsStore::kUserSource));
      described.push_back(conflict.id);
      at = described.end() - 1;
    }
    RefreshedKey& change = changes[static_cast<std::size_t>(at - described.begin())];
    change.conflict = true;
    change.fileValue = EntryText(conflict.theirs);
  }
  return failure;
}

}  // namespace zel::settings
