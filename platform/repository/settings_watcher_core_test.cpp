// The watcher on real files: every way a settings file changes is reported for that file and no
// other, folders and links that come and go are followed, and a file written in place is busy
// until its writer closes it. inotify queues an event before the call that caused it returns, so
// nothing here waits.
#include "settings_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fault_env.h"
#include "zel_test_support.h"

namespace {

namespace fs = std::filesystem;
using zel::io::SettingsWatcher;
using zel::test::TempDir;
using zel::test::WriteFile;

// The way every save of this project writes: a temporary file renamed over the old one.
void SaveByRename(const std::string& path, const std::string& content) {
  WriteFile(path + ".tmp", content);
  ASSERT_EQ(0, std::rename((path + ".tmp").c_str(), path.c_str())) << path;
}

void Relink(const std::string& link, const std::string& target) {
  ASSERT_EQ(0, symlink(target.c_str(), (link + ".new").c_str()));
  ASSERT_EQ(0, std::rename((link + ".new").c_str(), link.c_str()));
}

bool Readable(const SettingsWatcher& watcher) {
  pollfd entry{watcher.Descriptor(), POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

// The indices of the paths Drain() reports changed.
std::vector<std::size_t> Changed(SettingsWatcher& watcher) {
  std::vector<std::size_t> changed;
  auto states = watcher.Drain();
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].changed) changed.push_back(i);
  return changed;
}

using Indices = std::vector<std::size_t>;

// After a link on the way was pointed elsewhere: a save of the file it led to is no longer the
// path's, a save of the one it leads to now is.
void ExpectLeadsTo(SettingsWatcher& watcher, std::size_t path, const std::string& now, const std::string& before) {
  SaveByRename(before, "K = int 8\n");
  EXPECT_FALSE(watcher.Drain()[path].changed) << before << " is no longer the path's";
  SaveByRename(now, "K = int 8\n");
  EXPECT_TRUE(watcher.Drain()[path].changed) << now;
}

int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) count += entry.exists() ? 1 : 0;
  return count;
}

struct ChangeCase {
  const char* name;
  std::function<void(const std::string& a, const std::string& b, const std::string& folder)> act;
  Indices expected;  // of the paths a, b
};

TEST(SettingsWatcher, ReportsEveryKindOfChangeForThatFileOnly) {
  const std::vector<ChangeCase> cases = {
      {"saved by rename", [](auto& a, auto&, auto&) { SaveByRename(a, "K = int 2\n"); }, {0}},
      {"rewritten in place", [](auto& a, auto&, auto&) { WriteFile(a, "K = int 3\n"); }, {0}},
      {"appended to", [](auto&, auto& b, auto&) { std::ofstream(b, std::ios::app) << "L = int 1\n"; }, {1}},
      {"truncated",
       [](auto& a, auto&, auto&) {
         int fd = open(a.c_str(), O_WRONLY);
         ASSERT_EQ(0, ftruncate(fd, 0));
         close(fd);
       },
       {0}},
      {"chmod-ed", [](auto& a, auto&, auto&) { ASSERT_EQ(0, chmod(a.c_str(), 0600)); }, {0}},
      {"touched", [](auto&, auto& b, auto&) { ASSERT_EQ(0, utimensat(AT_FDCWD, b.c_str(), nullptr, 0)); }, {1}},
      {"deleted", [](auto& a, auto&, auto&) { ASSERT_EQ(0, unlink(a.c_str())); }, {0}},
      {"renamed away",
       [](auto&, auto& b, auto& f) { ASSERT_EQ(0, std::rename(b.c_str(), (f + "/old").c_str())); },
       {1}},
      {"both saved",
       [](auto& a, auto& b, auto&) {
         SaveByRename(a, "K = int 4\n");
         SaveByRename(b, "K = int 4\n");
       },
       {0, 1}},
      {"its folder deleted", [](auto&, auto&, auto& f) { fs::remove_all(f); }, {0, 1}},
      {"its folder moved",
       [](auto&, auto&, auto& f) { ASSERT_EQ(0, std::rename(f.c_str(), (f + "-moved").c_str())); },
       {0, 1}},
      {"another file in the folder saved", [](auto&, auto&, auto& f) { SaveByRename(f + "/c.settings", "X"); }, {}},
      {"another file in the folder written",
       [](auto&, auto&, auto& f) {
         WriteFile(f + "/a.settings.lock", "");
         ASSERT_EQ(0, chmod((f + "/a.settings.lock").c_str(), 0600));
       },
       {}},
  };
  TempDir dir;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string folder = dir / std::to_string(i);
    fs::create_directory(folder);
    const std::string a = folder + "/a.settings", b = folder + "/b.settings";
    WriteFile(a, "K = int 1\n");
    WriteFile(b, "K = int 1\n");
    SettingsWatcher watcher(zel::io::PosixEnv(), {a, b});
    ASSERT_GE(watcher.Descriptor(), 0);
    EXPECT_TRUE(watcher.Watched(0) && watcher.Watched(1));
    EXPECT_FALSE(Readable(watcher));
    cases[i].act(a, b, folder);
    EXPECT_TRUE(Readable(watcher)) << "something happened in the folder";
    EXPECT_EQ(cases[i].expected, Changed(watcher));
    for (const auto& state : watcher.Drain()) EXPECT_FALSE(state.changed || state.beingWritten);
    EXPECT_FALSE(Readable(watcher)) << "the drain read every event";
  }
}

TEST(SettingsWatcher, AFileWrittenInPlaceIsBusyUntilItsWriterClosesIt) {
  TempDir dir;
  const std::string path = dir / "a.settings";
  WriteFile(path, "K = int 1\n");
  SettingsWatcher watcher(zel::io::PosixEnv(), {path, dir / "b.settings"});

  // Readers do not wake the loop: the watcher's own caller reads these files after each change.
  EXPECT_TRUE(zel::test::ReadFile(path).has_value());
  EXPECT_FALSE(Readable(watcher));

  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(4, write(fd, "K = ", 4));
  auto states = watcher.Drain();
  EXPECT_TRUE(states[0].changed && states[0].beingWritten);
  EXPECT_FALSE(states[1].changed || states[1].beingWritten);
  states = watcher.Drain();
  EXPECT_TRUE(!states[0].changed && states[0].beingWritten) << "still open: busy, and nothing new";
  ASSERT_EQ(6, write(fd, "int 2\n", 6));
  EXPECT_TRUE(watcher.Drain()[0].beingWritten);
  close(fd);
  states = watcher.Drain();
  EXPECT_TRUE(states[0].changed && !states[0].beingWritten) << "the close tells the caller to read it";

  // A file created in place is its creator's until it closes it, written or not yet.
  fd = open((dir / "b.settings").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  states = watcher.Drain();
  EXPECT_TRUE(states[1].changed && states[1].beingWritten);
  close(fd);
  states = watcher.Drain();
  EXPECT_TRUE(states[1].changed && !states[1].beingWritten);

  // A file that comes complete (a hard link, a rename) is not busy; nor is one replaced or
  // removed while a writer still had it open.
  ASSERT_EQ(0, unlink((dir / "b.settings").c_str()));
  WriteFile(dir / "ready", "K = int 5\n");
  ASSERT_EQ(0, link((dir / "ready").c_str(), (dir / "b.settings").c_str()));
  states = watcher.Drain();
  EXPECT_TRUE(states[1].changed && !states[1].beingWritten);
  fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(2, write(fd, "#\n", 2));
  EXPECT_TRUE(watcher.Drain()[0].beingWritten);
  SaveByRename(path, "K = int 6\n");
  states = watcher.Drain();
  EXPECT_TRUE(states[0].changed && !states[0].beingWritten);
  ASSERT_EQ(2, write(fd, "#\n", 2));
  close(fd);
  EXPECT_FALSE(Readable(watcher)) << "the replaced file says nothing under its old name";
}

struct FolderCase {
  const char* name;
  std::vector<std::string> steps;  // folders made one after another, a drain after each
};

TEST(SettingsWatcher, FollowsFoldersThatAppearLater) {
  const std::vector<FolderCase> cases = {
      {"one missing folder", {"user"}},
      {"several made at once", {"a/b/c"}},
      {"several made one by one", {"a", "a/b", "a/b/c"}},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir / c.steps.back();
    const std::string path = folder + "/x.settings", beside = dir / "y.settings";
    SettingsWatcher watcher(zel::io::PosixEnv(), {path, beside});
    EXPECT_TRUE(watcher.Watched(0)) << "from its nearest existing folder";
    EXPECT_FALSE(watcher.NeedsTimer(0));

    fs::create_directory(dir / "other");
    SaveByRename(dir / "x.settings", "");
    EXPECT_EQ(Indices(), Changed(watcher)) << "names the path does not go through";

    for (const std::string& step : c.steps) {
      fs::create_directories(dir / step);
      Changed(watcher);
    }
    SaveByRename(path, "K = int 1\n");
    EXPECT_EQ(Indices{0}, Changed(watcher));
    WriteFile(path, "K = int 2\n");
    EXPECT_EQ(Indices{0}, Changed(watcher));
    SaveByRename(beside, "K = int 1\n");
    EXPECT_EQ(Indices{1}, Changed(watcher)) << "the other path's watch on the shared folder stays";
  }
}

TEST(SettingsWatcher, AFileSavedAsItsFoldersAreMadeIsNotMissed) {
  TempDir dir;
  const std::string path = dir / "a/b/x.settings";
  SettingsWatcher watcher(zel::io::PosixEnv(), {path});
  fs::create_directories(dir / "a/b");
  WriteFile(path, "K = int 1\n");
  EXPECT_EQ(Indices{0}, Changed(watcher));
  EXPECT_FALSE(watcher.Drain()[0].beingWritten);
}

TEST(SettingsWatcher, FollowsAFolderRemovedOrMovedAndMadeAgain) {
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved away" : "removed");
    TempDir dir;
    const std::string folder = dir / "admin", path = folder + "/x.settings";
    fs::create_directory(folder);
    WriteFile(path, "K = int 1\n");
    SettingsWatcher watcher(zel::io::PosixEnv(), {path});
    if (moved)
      ASSERT_EQ(0, std::rename(folder.c_str(), (dir / "old").c_str()));
    else
      fs::remove_all(folder);
    EXPECT_EQ(Indices{0}, Changed(watcher));
    EXPECT_TRUE(watcher.Watched(0));
    if (moved) {
      WriteFile(dir / "old/x.settings", "K = int 9\n");
      EXPECT_FALSE(Readable(watcher)) << "the folder that went away is no longer watched";
      EXPECT_EQ(Indices(), Changed(watcher));
    }
    fs::create_directory(folder);
    Changed(watcher);
    SaveByRename(path, "K = int 2\n");
    EXPECT_EQ(Indices{0}, Changed(watcher));
  }
}

TEST(SettingsWatcher, WatchesALinkAndTheFileItLeadsTo) {
  TempDir dir;
  for (const char* folder : {"home", "real", "other", "shared"}) fs::create_directory(dir / folder);
  const std::string link = dir / "home/x.settings", shared = dir / "real/y.settings";
  WriteFile(dir / "real/x.settings", "K = int 1\n");
  WriteFile(shared, "K = int 1\n");
  ASSERT_EQ(0, symlink("../real/x.settings", link.c_str()));
  SettingsWatcher watcher(zel::io::PosixEnv(), {link, shared});
  EXPECT_TRUE(watcher.Watched(0));

  SaveByRename(dir / "real/x.settings", "K = int 2\n");  // a save writes at the target
  EXPECT_EQ(Indices{0}, Changed(watcher));
  WriteFile(link, "K = int 3\n");  // an edit through the link
  EXPECT_EQ(Indices{0}, Changed(watcher));

  // Pointed elsewhere: the old target is no longer the path's, the new one is, and the other
  // path in the old target's folder keeps its watch.
  Relink(link, dir / "other/z.settings");
  EXPECT_EQ(Indices{0}, Changed(watcher));
  ExpectLeadsTo(watcher, 0, dir / "other/z.settings", dir / "real/x.settings");
  SaveByRename(shared, "K = int 2\n");
  EXPECT_EQ(Indices{1}, Changed(watcher));

  // A link through a link, to a folder that does not exist yet.
  ASSERT_EQ(0, symlink("../later/z.settings", (dir / "shared/hop").c_str()));
  Relink(link, dir / "shared/hop");
  Changed(watcher);
  EXPECT_TRUE(watcher.Watched(0));
  fs::create_directory(dir / "later");
  Changed(watcher);
  SaveByRename(dir / "later/z.settings", "K = int 6\n");
  EXPECT_EQ(Indices{0}, Changed(watcher));
  Relink(dir / "shared/hop", dir / "other/z.settings");
  EXPECT_EQ(Indices{0}, Changed(watcher));
  ExpectLeadsTo(watcher, 0, dir / "other/z.settings", dir / "later/z.settings");

  // A link to itself, or in a loop, is watched as far as it goes and does not hang.
  Relink(link, "x.settings");
  EXPECT_EQ(Indices{0}, Changed(watcher));
  Relink(link, link);
  EXPECT_EQ(Indices{0}, Changed(watcher));
}

TEST(SettingsWatcher, FollowsAFolderLinkPointedAtAnotherRelease) {
  TempDir dir;
  for (const char* release : {"releases/v1", "releases/v2"}) {
    fs::create_directories(dir / release);
    WriteFile(dir / release + "/x.settings", "K = int 1\n");
  }
  ASSERT_EQ(0, symlink("releases/v1", (dir / "current").c_str()));
  // The second path goes through a folder and back out of it, and so stays on the first release.
  SettingsWatcher watcher(zel::io::PosixEnv(), {dir / "current/./x.settings", dir / "releases/v2/../v1/x.settings"});
  EXPECT_EQ(Indices(), Changed(watcher));
  SaveByRename(dir / "releases/v1/x.settings", "K = int 2\n");
  EXPECT_EQ((Indices{0, 1}), Changed(watcher));

  Relink(dir / "current", "releases/v2");
  EXPECT_EQ(Indices{0}, Changed(watcher));
  ExpectLeadsTo(watcher, 0, dir / "releases/v2/x.settings", dir / "releases/v1/x.settings");
  SaveByRename(dir / "releases/v1/x.settings", "K = int 3\n");
  EXPECT_EQ(Indices{1}, Changed(watcher));
}

TEST(SettingsWatcher, TheDescriptorIsReadableExactlyWhenSomethingHappened) {
  TempDir dir;
  fs::create_directory(dir / "user");
  fs::create_directory(dir / "elsewhere");
  const int before = OpenDescriptors();
  {
    SettingsWatcher watcher(zel::io::PosixEnv(), {dir / "user/x.settings", dir / "missing/x.settings"});
    const int fd = watcher.Descriptor();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(before + 1, OpenDescriptors());

    EXPECT_FALSE(Readable(watcher));
    for (const auto& state : watcher.Drain()) EXPECT_FALSE(state.changed || state.beingWritten);
    SaveByRename(dir / "elsewhere/x.settings", "");
    EXPECT_FALSE(Readable(watcher)) << "a folder not on any path's way";
    SaveByRename(dir / "user/x.settings", "");
    EXPECT_TRUE(Readable(watcher));
    EXPECT_EQ(Indices{0}, Changed(watcher));
    EXPECT_FALSE(Readable(watcher));
    EXPECT_EQ(Indices(), Changed(watcher));
  }
  EXPECT_EQ(before, OpenDescriptors()) << "the destructor closes everything";
}

TEST(SettingsWatcher, LostEventsMarkEveryPathChangedAndWatchingGoesOn) {
  long limit = 0;
  if (!(std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit) || limit > 100000)
    GTEST_SKIP() << "the event queue is too long to overflow quickly";
  TempDir dir;
  fs::create_directory(dir / "busy");
  fs::create_directory(dir / "quiet");
  WriteFile(dir / "busy/p", "");
  WriteFile(dir / "busy/q", "");
  SettingsWatcher watcher(zel::io::PosixEnv(), {dir / "busy/x.settings", dir / "quiet/x.settings"});
  // Alternating names, so that the kernel cannot merge one event into the one before it.
  for (long i = 0; i <= limit / 2 + 1; ++i) {
    ASSERT_EQ(0, chmod((dir / "busy/p").c_str(), i % 2 ? 0600 : 0644));
    ASSERT_EQ(0, chmod((dir / "busy/q").c_str(), i % 2 ? 0600 : 0644));
  }
  bool reported = false;  // a drain reads a bounded amount: the overflow may come in a later one
  for (int drains = 0; drains < 4 && !reported; ++drains) reported = Changed(watcher) == Indices{0, 1};
  EXPECT_TRUE(reported);
  EXPECT_FALSE(Readable(watcher));
  SaveByRename(dir / "quiet/x.settings", "");
  EXPECT_EQ(Indices{1}, Changed(watcher));
}

TEST(SettingsWatcher, WithoutInotifyEveryPathIsLeftToTheTimer) {
  TempDir dir;
  const std::string path = dir / "x.settings";
  // The process has no descriptor left: inotify cannot start (the system's own errno for that).
  zel::testing::FaultEnv env;
  env.FailEvery(zel::testing::FileCall::WatchInit, EMFILE);
  SettingsWatcher watcher(env, {path});

  EXPECT_EQ(1, env.Made(zel::testing::FileCall::WatchInit));
  EXPECT_EQ(0, env.Made(zel::testing::FileCall::AddWatch)) << "nothing to add a watch to";
  EXPECT_EQ(-1, watcher.Descriptor());
  EXPECT_FALSE(watcher.Watched(0));
  EXPECT_TRUE(watcher.NeedsTimer(0));
  EXPECT_FALSE(watcher.OnNetworkFileSystem(0)) << "a local folder";
  SaveByRename(path, "K = int 1\n");
  ASSERT_EQ(1u, watcher.Drain().size());
  EXPECT_FALSE(watcher.Drain()[0].changed) << "no watch: no news, the timer finds it";
}

TEST(SettingsWatcher, TakesRelativePathsFromTheCurrentFolderAndLeavesPathsWithNoFileToTheTimer) {
  TempDir dir;
  SettingsWatcher watcher(zel::io::PosixEnv(), {"", "/", fs::relative(dir / "x.settings").string()});
  EXPECT_FALSE(watcher.Watched(0));
  EXPECT_FALSE(watcher.Watched(1));
  EXPECT_TRUE(watcher.NeedsTimer(0) && watcher.NeedsTimer(1));
  EXPECT_FALSE(watcher.Watched(99));
  EXPECT_TRUE(watcher.Watched(2));
  EXPECT_FALSE(watcher.NeedsTimer(2)) << "a local folder delivers every change";
  SaveByRename(dir / "x.settings", "");
  EXPECT_EQ(Indices{2}, Changed(watcher));
}

TEST(SettingsWatcher, TellsNetworkFileSystemsFromLocalOnes) {
  struct Case {
    std::uint64_t magic;
    bool network;
  };
  const Case cases[] = {
      {0x6969, true},                 // NFS
      {0xFF534D42, true},             // CIFS
      {0xFFFFFFFFFF534D42ull, true},  // CIFS, sign-extended by a 32-bit f_type
      {0xFE534D42, true},             // SMB2
      {0x65735546, true},             // FUSE
      {0x01021997, true},             // 9p
      {0x00C36400, true},             // Ceph
      {0xEF53, false},                // ext4
      {0x01021994, false},            // tmpfs, a neighbour of 9p's number
      {0x58465342, false},            // XFS
      {0x9123683E, false},            // Btrfs
      {0x794C7630, false},            // overlay
  };
  for (const Case& c : cases) EXPECT_EQ(c.network, zel::io::IsNetworkFileSystemType(c.magic)) << std::hex << c.magic;
}

}  // namespace
