// Tells a running process that a settings file may have changed, whoever changed it (another
// process, the tool, an administrator, a hand edit), with Linux inotify and no thread:
// - Watched: a fixed list of file paths. Each is watched in its folder; a folder that does not
//   exist yet is watched from its nearest existing ancestor, and the watch follows folders down as
//   they appear and back up as they go. Every symbolic link on the way, of the file or of a
//   folder, is watched too, and followed again when it changes. A folder above the file's own
//   that is renamed (not removed, and not a link) goes unseen.
// - Descriptor() is one non-blocking, close-on-exec descriptor for the application's event loop;
//   it becomes readable when something happened in a watched folder, and Drain() says what.
// - "changed": the file may differ from what it was at the previous Drain() (the first: at
//   construction, so build the watcher before reading the files): created, replaced by rename,
//   written in place, truncated, its mode or owner changed, removed, its folder removed or moved,
//   or events were lost. A hint, never a proof: the caller compares the file itself.
// - "being written": a writer changed (or created) the file in place and has not closed it yet.
//   Read it once this clears; the close reports the path changed again. A writer that never
//   closes, or a truncate(2) by name (no descriptor to close), keeps it set until the file's
//   next event: the caller bounds how long it waits.
// - Cost: Drain() with nothing pending is one failed non-blocking read; nothing here blocks.
// - Fallback: without inotify (Descriptor() is -1), for a path that could not be watched
//   (Watched() false) and on a network file system (changes made on other machines send no
//   event), the caller checks the file on a timer: NeedsTimer(). Nothing here fails hard.
// - Every call to the system goes through the Env given (settings_env.h).
// Not synchronised: one thread at a time. Throws nothing but std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings_env.h"

namespace zel::io {

struct WatchedFileState {
  bool changed = false;
  bool beingWritten = false;
};

class SettingsWatcher {
 public:
  // Relative paths are taken from the current folder at construction.
  SettingsWatcher(Env& env, const std::vector<std::string>& paths);
  ~SettingsWatcher();
  SettingsWatcher(const SettingsWatcher&) = delete;
  SettingsWatcher& operator=(const SettingsWatcher&) = delete;

  int Descriptor() const noexcept { return fd_; }
  // Reads every pending event without blocking and follows folders and links that came or went.
  // One state per path, in the order given; valid until the next call.
  std::span<const WatchedFileState> Drain();

  // The path's file, and every link on the way to it, has a watch now.
  bool Watched(std::size_t path) const noexcept;
  // The file, or the nearest existing folder on its way, is on a network file system.
  bool OnNetworkFileSystem(std::size_t path) const noexcept;
  bool NeedsTimer(std::size_t path) const noexcept { return !Watched(path) || OnNetworkFileSystem(path); }

 private:
  struct Target {                    // one name to watch: a link on the way, or the file
    std::vector<std::string> parts;  // its path's parts, with no link, "." or ".."
    int wd = -1;                     // the watch on its folder or on the nearest existing ancestor
    bool remote = false;
    bool busy = false;
    bool created = false;  // created in place since the last Drain()
  };
  struct File {
    std::string path;           // absolute; empty when it could not be made so
    std::vector<Target> chain;  // each link on the way, then the file
    bool settle = false;        // a link, folder or watch changed: follow and re-arm
  };
  struct Role {  // what events of one watch mean for one target
    std::uint32_t file;
    std::uint32_t hop;
    bool atFolder;     // the watch is on the target's folder; else on an ancestor
    std::string name;  // the target's file name, or the next missing folder's name
  };

  void Handle(int wd, std::uint32_t mask, std::string_view name);
  void SettleAll();
  void Settle(std::uint32_t index);
  void Arm(std::uint32_t index, std::uint32_t hop);
  void Attach(std::uint32_t index, std::uint32_t hop, int wd, bool atFolder, const std::string& name);
  void Detach(Target& target, std::uint32_t index, std::uint32_t hop);
  void MarkChanged(std::uint32_t index);
  void UpdateBeingWritten();
  std::vector<std::vector<std::string>> Follow(const std::string& path);
  bool RemoteAt(const std::string& folder);
  bool IsFolder(const std::string& path);

  Env& env_;
  int fd_ = -1;
  std::vector<File> files_;
  std::vector<WatchedFileState> states_;
  std::unordered_map<int, std::vector<Role>> watches_;  // inotify gives one wd per folder
  bool anyChanged_ = false;
  bool settle_ = false;
};

// Network file systems (by statfs f_type): inotify sees only the changes made on this machine.
bool IsNetworkFileSystemType(std::uint64_t magic) noexcept;

}  // namespace zel::io
