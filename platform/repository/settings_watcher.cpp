#include "settings_watcher.h"

#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>

namespace zel::io {

namespace {

// Every watch gets the same mask: inotify keeps one watch per folder, and a later add on the
// same folder replaces its mask. No IN_OPEN or IN_CLOSE_NOWRITE: they cannot tell a writer from
// a reader, and every read of a settings file (this process's own too) would wake the loop.
// IN_EXCL_UNLINK: a file replaced by rename says nothing more under its old name.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
constexpr std::size_t kMaxLinks = 8;   // a longer chain is followed no further
constexpr int kMaxReadsPerDrain = 64;  // a folder that never stops changing cannot hold Drain()

constexpr std::uint64_t kNetworkFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x564C,      // NCP
    0x65735546,  // FUSE (sshfs, glusterfs, virtiofs, ...)
    0x01021997,  // 9p
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x73757245,  // Coda
    0x0BD00BD0,  // Lustre
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x47504653,  // GPFS
    0x20030528,  // OrangeFS
    0x19830326,  // BeeGFS
    0x786F4256,  // VirtualBox shared folders
};

// Pushes path's parts onto a stack of parts still to walk, so that its first part comes next.
void PushParts(std::string_view path, std::vector<std::string>& pending) {
  while (!path.empty()) {
    std::size_t slash = path.rfind('/');
    std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    if (!part.empty()) pending.emplace_back(part);
  }
}

// The folder made of the first depth parts ("/" for none).
std::string Prefix(const std::vector<std::string>& parts, std::size_t depth) {
  std::string folder;
  for (std::size_t i = 0; i < depth; ++i) folder.append("/").append(parts[i]);
  return folder.empty() ? "/" : folder;
}

void AddOnce(std::vector<std::vector<std::string>>& chain, const std::vector<std::string>& parts) {
  for (const auto& known : chain)
    if (known == parts) return;
  chain.push_back(parts);
}

}  // namespace

bool IsNetworkFileSystemType(std::uint64_t magic) noexcept {
  for (std::uint64_t known : kNetworkFileSystems)
    if ((magic & 0xFFFFFFFFu) == known) return true;
  return false;
}

// Walks an absolute path as the kernel does, one part at a time: every link met on the way, of
// a folder or of the file, then the file it leads to, each as parts with no link, "." or "..".
// Links are watched too, so that a link pointed elsewhere is seen. Parts past the first that
// does not exist are taken as written. Empty when the path names no file.
std::vector<std::vector<std::string>> SettingsWatcher::Follow(const std::string& path) {
  std::vector<std::vector<std::string>> chain;
  std::vector<std::string> pending, walked;
  PushParts(path, pending);
  bool missing = false;
  std::size_t links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (!walked.empty()) walked.pop_back();
      continue;
    }
    walked.push_back(std::move(part));
    if (missing) continue;
    const std::string here = Prefix(walked, walked.size());
    struct stat info {};
    if (env_.Lstat(here.c_str(), &info) != 0) {
      missing = true;
      continue;
    }
    if (!S_ISLNK(info.st_mode) || links == kMaxLinks) continue;
    char text[PATH_MAX];
    ssize_t length = env_.Readlink(here.c_str(), text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof text) continue;
    ++links;
    AddOnce(chain, walked);
    walked.pop_back();
    if (text[0] == '/') walked.clear();
    PushParts(std::string_view(text, static_cast<std::size_t>(length)), pending);
  }
  if (!walked.empty()) AddOnce(chain, walked);
  return chain;
}

bool SettingsWatcher::RemoteAt(const std::string& folder) {
  struct statfs info {};
  return env_.Statfs(folder.c_str(), &info) == 0 && IsNetworkFileSystemType(static_cast<std::uint64_t>(info.f_type));
}

bool SettingsWatcher::IsFolder(const std::string& path) {
  struct stat info {};
  return env_.Stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

SettingsWatcher::SettingsWatcher(Env& env, const std::vector<std::string>& paths) : env_(env) {
  fd_ = env_.WatchInit();
  files_.resize(paths.size());
  states_.resize(paths.size());
  for (std::uint32_t i = 0; i < files_.size(); ++i) {
    const std::string& path = paths[i];
    if (!path.empty() && path[0] != '/') {
      std::string cwd;
      if (env_.WorkingFolder(cwd) == 0) files_[i].path = cwd + "/" + path;
    } else {
      files_[i].path = path;
    }
    Settle(i);
  }
  for (WatchedFileState& state : states_) state = {};
  anyChanged_ = false;
}

SettingsWatcher::~SettingsWatcher() {
  if (fd_ >= 0) env_.Close(fd_);  // removes every watch
}

bool SettingsWatcher::Watched(std::size_t path) const noexcept {
  if (fd_ < 0 || path >= files_.size() || files_[path].chain.empty()) return false;
  for (const Target& target : files_[path].chain)
    if (target.wd < 0) return false;
  return true;
}

bool SettingsWatcher::OnNetworkFileSystem(std::size_t path) const noexcept {
  if (path >= files_.size()) return false;
  for (const Target& target : files_[path].chain)
    if (target.remote) return true;
  return false;
}

std::span<const WatchedFileState> SettingsWatcher::Drain() {
  if (anyChanged_) {
    for (WatchedFileState& state : states_) state.changed = false;
    anyChanged_ = false;
  }
  if (fd_ < 0) return states_;
  alignas(inotify_event) char buffer[16384];
  bool sawEvents = false;
  for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
    ssize_t length = env_.Read(fd_, buffer, sizeof buffer);
    if (length <= 0) {
      if (!settle_) break;
      SettleAll();  // the watches placed now may have events already: read again
      continue;
    }
    sawEvents = true;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      Handle(event.wd, event.mask, event.len ? std::string_view(name, strnlen(name, event.len)) : std::string_view());
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  if (settle_) SettleAll();  // the reads ran out first: the watches must still follow
  if (sawEvents) UpdateBeingWritten();
  return states_;
}

void SettingsWatcher::SettleAll() {
  settle_ = false;
  for (std::uint32_t i = 0; i < files_.size(); ++i)
    if (files_[i].settle) Settle(i);
}

void SettingsWatcher::Handle(int wd, std::uint32_t mask, std::string_view name) {
  if (mask & IN_Q_OVERFLOW) {  // events were lost: anything may have happened anywhere
    for (std::uint32_t i = 0; i < files_.size(); ++i) {
      for (Target& target : files_[i].chain) target.busy = target.created = false;
      files_[i].settle = settle_ = true;
      MarkChanged(i);
    }
    return;
  }
  auto watch = watches_.find(wd);
  if (watch == watches_.end()) return;  // a watch already given up
  if (name.empty()) {
    if (mask & kFolderGone) {
      for (const Role& role : watch->second) {
        files_[role.file].settle = settle_ = true;
        MarkChanged(role.file);
        if (mask & IN_IGNORED) files_[role.file].chain[role.hop].wd = -1;
      }
      if (mask & IN_IGNORED) watches_.erase(watch);
    } else if (mask & IN_ATTRIB) {  // the folder's own mode: its files may have become unreadable
      for (const Role& role : watch->second)
        if (role.atFolder) MarkChanged(role.file);
    }
    return;
  }
  for (const Role& role : watch->second) {
    if (role.name != name) continue;
    File& file = files_[role.file];
    if (!role.atFolder) {  // the next missing folder appeared, or something in its place
      if (mask & (IN_CREATE | IN_MOVED_TO)) file.settle = settle_ = true;
      continue;
    }
    Target& target = file.chain[role.hop];
    MarkChanged(role.file);
    if (mask & IN_MODIFY) target.busy = true;
    if ((mask & IN_CREATE) && !(mask & IN_ISDIR)) target.busy = target.created = true;
    if (mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) target.busy = target.created = false;
    if (mask & kNameChanges) file.settle = settle_ = true;  // a link may have come, gone or changed
  }
}

void SettingsWatcher::MarkChanged(std::uint32_t index) {
  states_[index].changed = true;
  anyChanged_ = true;
}

// Follows the path's links again and places each watch where it belongs now.
void SettingsWatcher::Settle(std::uint32_t index) {
  File& file = files_[index];
  file.settle = false;
  std::vector<std::vector<std::string>> chain;
  if (!file.path.empty()) chain = Follow(file.path);
  for (std::uint32_t hop = 0; hop < file.chain.size(); ++hop) {
    if (hop >= chain.size() || file.chain[hop].parts != chain[hop]) {
      for (std::uint32_t gone = hop; gone < file.chain.size(); ++gone) Detach(file.chain[gone], index, gone);
      file.chain.resize(hop);
      break;
    }
  }
  file.chain.resize(chain.size());
  for (std::uint32_t hop = 0; hop < chain.size(); ++hop) {
    if (file.chain[hop].parts.empty()) file.chain[hop].parts = std::move(chain[hop]);
    Arm(index, hop);
  }
  MarkChanged(index);
}

// Watches the target's folder, or its nearest existing ancestor for the next missing folder.
void SettingsWatcher::Arm(std::uint32_t index, std::uint32_t hop) {
  Target& target = files_[index].chain[hop];
  const std::vector<std::string>& parts = target.parts;
  const std::size_t folderDepth = parts.size() - 1;
  if (fd_ < 0) {  // no watch: still tell where the file lives
    std::size_t depth = folderDepth;
    while (depth > 0 && !IsFolder(Prefix(parts, depth))) --depth;
    target.remote = RemoteAt(Prefix(parts, depth));
    return;
  }
  // A folder may appear between a failed add and the add on its parent; its creation then went
  // unseen, so look again below the new watch. Each round goes one folder deeper at least.
  for (std::size_t round = 0; round <= folderDepth; ++round) {
    std::size_t depth = folderDepth;
    int wd = -1;
    for (;; --depth) {
      wd = env_.AddWatch(fd_, Prefix(parts, depth).c_str(), kMask);
      if (wd >= 0 || (errno != ENOENT && errno != ENOTDIR) || depth == 0) break;
    }
    if (wd < 0) {  // no permission, or the watch limit reached: the caller's timer covers it
      Detach(target, index, hop);
      target.remote = false;
      return;
    }
    Attach(index, hop, wd, depth == folderDepth, parts[depth]);
    target.remote = RemoteAt(Prefix(parts, depth));
    if (depth == folderDepth || !IsFolder(Prefix(parts, depth + 1))) return;
  }
}

void SettingsWatcher::Attach(std::uint32_t index, std::uint32_t hop, int wd, bool atFolder, const std::string& name) {
  Target& target = files_[index].chain[hop];
  std::vector<Role>& roles = watches_[wd];
  if (target.wd == wd) {
    for (Role& role : roles) {
      if (role.file == index && role.hop == hop) {
        role.atFolder = atFolder;
        role.name = name;
      }
    }
    return;
  }
  roles.push_back(Role{index, hop, atFolder, name});
  Detach(target, index, hop);
  target.wd = wd;
  target.busy = target.created = false;
}

void SettingsWatcher::Detach(Target& target, std::uint32_t index, std::uint32_t hop) {
  if (target.wd < 0) return;
  auto watch = watches_.find(target.wd);
  target.wd = -1;
  if (watch == watches_.end()) return;
  std::vector<Role>& roles = watch->second;
  for (std::size_t i = roles.size(); i-- > 0;)
    if (roles[i].file == index && roles[i].hop == hop) roles.erase(roles.begin() + static_cast<std::ptrdiff_t>(i));
  if (roles.empty()) {
    env_.RemoveWatch(fd_, watch->first);
    watches_.erase(watch);
  }
}

// A file created in place is being written by its creator until it closes it; one that came by
// a hard link, or is no regular file, is complete.
void SettingsWatcher::UpdateBeingWritten() {
  for (std::uint32_t i = 0; i < files_.size(); ++i) {
    std::vector<Target>& chain = files_[i].chain;
    for (Target& target : chain) {
      if (!target.created) continue;
      target.created = false;
      struct stat info {};
      std::string path = Prefix(target.parts, target.parts.size());
      if (env_.Lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) target.busy = false;
    }
    states_[i].beingWritten = !chain.empty() && chain.back().busy;
  }
}

}  // namespace zel::io
