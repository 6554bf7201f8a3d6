// Saving: merged with other processes' saves, atomic under failure at any file operation,
// bounded waits for the lock, links, modes, bad lines, and kills in the middle of a save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "fault_env.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;
using Repo = std::unique_ptr<ZELSettingRepository>;

class Saving : public ::testing::Test {
 protected:
  Repo Open() { return Repo(zel::testing::OpenIsolatedRepository("Velmora", dir.path().c_str(), "")); }
  // A repository whose calls go through faults, and whose saves wait lockWaitMs for the lock.
  Repo OpenFaulty(int lockWaitMs = 10000) {
    zel::testing::RepositoryOptions options;
    options.env = &faults;
    options.lockWaitMs = lockWaitMs;
    return Repo(zel::testing::OpenIsolatedRepository("Velmora", dir.path().c_str(), "", options));
  }
  std::string File() const { return dir / "Velmora.settings"; }
  static int Get(ZELSettingRepository& r, const char* key) {
    int v = -1;
    r.ReadSetting(key, &v, 1);
    return v;
  }
  static void Set(ZELSettingRepository& r, const char* key, int v) { ASSERT_EQ(0, r.WriteSetting(key, &v, 1)); }
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    // The lock file stays once made (its one byte marks a save that may have left a temporary).
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().extension() != ".lock") names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Saves a change to A with the nth file call failing with error, for every nth the save makes:
  // prepare() sets the folder up before each attempt, checkFailed(nth) runs after a failed save.
  // Every failure must keep the change pending for the next save.
  template <class Prepare, class CheckFailed>
  void FailEachFileCall(int error, Prepare prepare, CheckFailed checkFailed) {
    for (int nth = 1;; ++nth) {
      prepare();
      Repo r = OpenFaulty();
      Set(*r, "A", 10);
      diagnostics.Clear();
      faults.FailCall(nth, error);
      long status = r->SaveRepository();
      int seen = faults.CallsSeen();
      faults.FailCall(0, 0);
      if (status == 0) {
        // The failed call was one whose failure a save survives (cleanup, a final stat), or the
        // save made fewer calls than nth.
        EXPECT_EQ(10, Get(*Open(), "A")) << "nth " << nth;
        if (seen < nth) break;
        continue;
      }
      checkFailed(nth);
      ASSERT_EQ(0, r->SaveRepository()) << "nth " << nth;
      EXPECT_EQ(10, Get(*Open(), "A")) << "the pending change was lost, nth " << nth;
      ASSERT_LT(nth, 200);
    }
  }
  TempDir dir;
  DiagnosticCapture diagnostics;
  zel::testing::FaultEnv faults;  // outlives the repositories opened with it
};

// Two processes (two repositories on one file) that each change their own key keep both, in
// either order of saving; afterwards each reads the other's key too.
TEST_F(Saving, MergesKeysChangedByAnotherProcess) {
  for (bool firstSavesFirst : {true, false}) {
    std::filesystem::remove(File());
    Repo a = Open(), b = Open();
    Set(*a, "FromA", 1);
    Set(*b, "FromB", 2);
    ZELSettingRepository& early = firstSavesFirst ? *a : *b;
    ZELSettingRepository& late = firstSavesFirst ? *b : *a;
    const char* earlyKey = firstSavesFirst ? "FromA" : "FromB";
    const char* lateKey = firstSavesFirst ? "FromB" : "FromA";
    ASSERT_EQ(0, early.SaveRepository());
    ASSERT_EQ(0, late.SaveRepository());
    EXPECT_NE(-1, Get(late, earlyKey));
    ASSERT_EQ(0, early.SaveRepository());
    EXPECT_NE(-1, Get(early, lateKey));
    Repo c = Open();
    EXPECT_EQ(1, Get(*c, "FromA"));
    EXPECT_EQ(2, Get(*c, "FromB"));
  }
}

TEST_F(Saving, AppliesOnlyThisProcessesChangesIncludingRemovals) {
  WriteFile(File(), "Kept = int 1\nRemovedHere = int 2\nChangedThere = int 3\n");
  Repo a = Open(), b = Open();
  a->ResetToAdminValues();  // a removes everything it had...
  Set(*a, "Kept", 1);       // ...but writes one value back as it was
  Set(*b, "ChangedThere", 30);
  Set(*b, "NewThere", 40);
  ASSERT_EQ(0, b->SaveRepository());
  ASSERT_EQ(0, a->SaveRepository());
  Repo c = Open();
  EXPECT_EQ(1, Get(*c, "Kept"));
  EXPECT_EQ(-1, Get(*c, "RemovedHere"));
  EXPECT_EQ(-1, Get(*c, "ChangedThere"));  // removed by a's reset after b saved it: a's change
  EXPECT_EQ(40, Get(*c, "NewThere"));
}

TEST_F(Saving, LastExplicitSaveOfAKeyWins) {
  Repo a = Open(), b = Open();
  Set(*a, "K", 1);
  Set(*b, "K", 2);
  ASSERT_EQ(0, b->SaveRepository());
  ASSERT_EQ(0, a->SaveRepository());
  EXPECT_EQ(1, Get(*Open(), "K"));
}

// Defaults that a session gives keys without a value are not the user's: they are never saved,
// so they never override a value another session saved, nor pin today's value for later.
TEST_F(Saving, DefaultsAreNeverSavedAndNeverOverrideAnotherSave) {
  Repo first = Open(), second = Open();
  for (ZELSettingRepository* r : {first.get(), second.get()}) {
    r->BeginDefaultValues();
    Set(*r, "SnapMode", 1);
    Set(*r, "TMSmoothingType", 0);
    r->EndDefaultValues();
    EXPECT_EQ(0, Get(*r, "TMSmoothingType"));  // readable as a value all the same
  }
  Set(*first, "SnapMode", 0);
  ASSERT_EQ(0, first->SaveRepository());
  ASSERT_EQ(0, second->SaveRepository());
  EXPECT_EQ(0, Get(*Open(), "SnapMode"));
  EXPECT_EQ(0, Get(*second, "SnapMode"));
  EXPECT_EQ(-1, Get(*Open(), "TMSmoothingType"));
  EXPECT_EQ("# zel-settings 1\nSnapMode = int 0\n", ReadFile(File()).value_or(""));
}

// A save that fails at any one of its file operations loses nothing and leaves no temporary
// file: before its rename the file stays byte for byte as it was; after it (the folder cannot be
// synced) the file holds the complete new content and the message says so. Either way the
// change stays pending for a later save.
TEST_F(Saving, FailureAtAnyFileOperationChangesNothing) {
  const std::string original = "# hand written\nA = int 1\nB = int 2\n";
  const std::string saved = "# zel-settings 1\nA = int 10\nB = int 2\n";
  for (int error : {EIO, ENOSPC, EACCES, EROFS}) {
    FailEachFileCall(
        error,
        [&] {
          WriteFile(File(), original);
          ::chmod(File().c_str(), 0640);
        },
        [&](int nth) {
          std::string now = ReadFile(File()).value_or("<missing>");
          bool renamed = diagnostics.Contains("the file holds the new content");
          EXPECT_EQ(renamed ? saved : original, now) << "nth " << nth << " errno " << error;
          struct stat info;
          ASSERT_EQ(0, ::stat(File().c_str(), &info));
          EXPECT_EQ(0640u, info.st_mode & 07777) << "nth " << nth;
          EXPECT_EQ((std::vector<std::string>{"Velmora.settings"}), FilesInDir()) << "nth " << nth;
          EXPECT_TRUE(diagnostics.Contains("cannot save " + File())) << "nth " << nth;
          EXPECT_TRUE(diagnostics.Contains(std::strerror(error))) << "nth " << nth;
        });
  }
}

// The same for the first save of a file: a failed save leaves no file, or, after the rename,
// the complete new file; it never removes what it made.
TEST_F(Saving, FailureOfTheFirstSaveLeavesNoFileOrTheWholeNewOne) {
  FailEachFileCall(
      EIO, [&] { std::filesystem::remove(File()); },
      [&](int nth) {
        if (diagnostics.Contains("the file holds the new content")) {
          EXPECT_EQ("# zel-settings 1\nA = int 10\n", ReadFile(File()).value_or("<missing>")) << "nth " << nth;
        } else {
          EXPECT_EQ(std::vector<std::string>{}, FilesInDir()) << "nth " << nth;
          EXPECT_TRUE(diagnostics.Contains("the file is unchanged")) << "nth " << nth;
        }
      });
}

TEST_F(Saving, AFolderInPlaceOfTheFileIsNeverTouched) {
  std::filesystem::create_directory(File());
  WriteFile(File() + "/inside", "x");
  Repo r = Open();
  EXPECT_TRUE(diagnostics.Contains("cannot read " + File()));
  Set(*r, "A", 1);
  EXPECT_NE(0, r->SaveRepository());
  EXPECT_TRUE(std::filesystem::is_directory(File()));
  EXPECT_EQ("x", ReadFile(File() + "/inside").value_or(""));
}

TEST_F(Saving, AFileThatCannotBeReadAtLoadIsNotOverwrittenBlindly) {
  WriteFile(File(), "Other = int 7\n");
  faults.FailCall(1, EACCES, zel::testing::FileCall::Open);  // the load's open of the user file (no admin layers)
  Repo r = OpenFaulty();
  faults.FailCall(0, 0);
  EXPECT_TRUE(diagnostics.Contains("will not be overwritten"));
  Set(*r, "A", 1);
  ASSERT_EQ(0, r->SaveRepository());  // readable again at save: merged, nothing lost
  Repo again = Open();
  EXPECT_EQ(7, Get(*again, "Other"));
  EXPECT_EQ(1, Get(*again, "A"));
}

TEST_F(Saving, KeepsTheModeAndWritesThroughLinks) {
  TempDir elsewhere;
  std::string target = elsewhere / "real.settings";
  WriteFile(target, "A = int 1\n");
  ::chmod(target.c_str(), 0640);
  std::filesystem::create_symlink(target, File());
  Repo r = Open();
  EXPECT_EQ(1, Get(*r, "A"));
  Set(*r, "A", 2);
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ("# zel-settings 1\nA = int 2\n", ReadFile(target).value_or(""));
  struct stat info;
  ASSERT_EQ(0, ::stat(target.c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
}

// A user file that is a link to a file not made yet: the first save makes the file at the
// link's target, and the link stays.
TEST_F(Saving, AFirstSaveThroughALinkMakesItsTarget) {
  TempDir elsewhere;
  std::string target = elsewhere / "real.settings";
  std::filesystem::create_symlink(target, File());
  Repo r = Open();
  Set(*r, "A", 2);
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ("# zel-settings 1\nA = int 2\n", ReadFile(target).value_or(""));
}

// A save through a link whose file calls say "no such file", one at a time: the link is never
// replaced by a file of its own, and the change reaches the link's target.
TEST_F(Saving, NoCallSayingNoSuchFileReplacesTheLinkOfALinkedFile) {
  TempDir elsewhere;
  const std::string target = elsewhere / "real.settings";
  for (int nth = 1;; ++nth) {
    std::filesystem::remove(File());
    WriteFile(target, "A = int 1\nB = int 1\n");
    std::filesystem::create_symlink(target, File());
    Repo r = OpenFaulty();
    Set(*r, "A", 2);
    faults.FailCall(nth, ENOENT);
    long status = r->SaveRepository();
    int seen = faults.CallsSeen();
    faults.FailCall(0, 0);
    ASSERT_TRUE(std::filesystem::is_symlink(File())) << "call " << nth;
    if (status != 0) {
      ASSERT_EQ(0, r->SaveRepository()) << "call " << nth;
    }
    EXPECT_EQ("# zel-settings 1\nA = int 2\nB = int 1\n", ReadFile(target).value_or("")) << "call " << nth;
    if (seen < nth) break;
    ASSERT_LT(nth, 200);
  }
}

TEST_F(Saving, KeepsACopyOfAFileWithBadLinesBeforeRewritingIt) {
  const std::string original = "A = int 1\nB = int oops\n";
  WriteFile(File(), original);
  Repo r = Open();
  Set(*r, "A", 2);
  ASSERT_EQ(0, r->SaveRepository());
  std::string copy;
  for (const std::string& name : FilesInDir())
    if (name.rfind("Velmora.settings.bad-", 0) == 0) copy = name;
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(original, ReadFile(dir / copy).value_or(""));
  EXPECT_EQ("# zel-settings 1\nA = int 2\n", ReadFile(File()).value_or(""));
  EXPECT_TRUE(diagnostics.Contains(File() + ":2: bad number 'oops'"));
}

// A save killed after naming its new file, before the rename, leaves that file and the mark in
// the lock file; the next save of any process that holds the lock removes exactly such files,
// also one that has saved before (and so has looked at the folder already), and nothing else:
// not another repository's file, not a user's backup.
TEST_F(Saving, ALaterSaveRemovesExactlyTheTemporaryFilesOfAKilledSave) {
  Repo r = Open();
  Set(*r, "Mine", 1);
  ASSERT_EQ(0, r->SaveRepository());
  const std::vector<std::string> others = {"Velmora.settings.tmp-notes",   "Velmora.settings.tmp-abc123",
                                           ".Velmora.settings.tmp-abc123", ".Velmora.settings.tmp-abcdefghijkl.old",
                                           "Velmora.settings.backup",      ".Velmora.settings.tmp-ABCDEFGHIJKL"};
  for (const std::string& name : others) WriteFile(dir / name, "keep me");
  WriteFile(dir / ".Velmora.settings.tmp-k1lled0save9", "half a file");
  WriteFile(File() + ".lock", "1");  // the mark a killed save leaves
  Set(*r, "Mine", 2);
  ASSERT_EQ(0, r->SaveRepository());
  std::vector<std::string> expected = others;
  expected.emplace_back("Velmora.settings");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, FilesInDir());
  for (const std::string& name : others) EXPECT_EQ("keep me", ReadFile(dir / name).value_or("")) << name;
  EXPECT_EQ('0', ReadFile(File() + ".lock").value_or("?")[0]) << "the mark is cleared once the folder is clean";
  EXPECT_EQ(2, Get(*Open(), "Mine"));
}

// A process holding the lock makes a save wait a bounded time and fail with a message; once
// that process dies, the kernel releases its lock and the next save succeeds.
TEST_F(Saving, WaitsBoundedForTheLockAndNeverForADeadHolder) {
  Repo r = OpenFaulty(200);
  Set(*r, "A", 1);
  ASSERT_EQ(0, r->SaveRepository());  // creates the lock file
  zel::test::LockHolder holder(File() + ".lock");
  ASSERT_TRUE(holder.Holding());
  Set(*r, "A", 2);
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(0, r->SaveRepository());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(diagnostics.Contains("the lock " + File() + ".lock is held by another process (waited 0.2 s)"));
  EXPECT_FALSE(diagnostics.Contains("timed out"));
  EXPECT_EQ(1, Get(*Open(), "A"));
  holder.Release();  // the kernel releases a dead holder's lock
  EXPECT_EQ(0, r->SaveRepository());
  EXPECT_EQ(2, Get(*Open(), "A"));
}

// The lock file removed at any moment of a save (as a clean-up of "stale" lock files would do),
// and another process saving at once under a new lock file of that name: neither save loses the
// other's change, and this process reads the other's key after its next save.
TEST_F(Saving, ALockFileRemovedDuringASaveLosesNoOtherSave) {
  struct Removal {
    std::string folder;
    bool ran = false;
    int other = -1;  // the other process's exit status
  };
  for (int nth = 1;; ++nth) {
    WriteFile(File(), "Old = int 1\n");
    Repo r = OpenFaulty();
    Set(*r, "Mine", 2);
    ASSERT_EQ(0, r->SaveRepository());  // makes the lock file
    Set(*r, "Mine", 3);
    Removal removal{dir.path()};
    faults.RunAtCall(nth, [m = &removal] {
      m->ran = true;
      ::unlink((m->folder + "/Velmora.settings.lock").c_str());
      m->other = zel::test::RunInChild([m] {
        Repo other(zel::testing::OpenIsolatedRepository("Velmora", m->folder.c_str(), ""));
        Set(*other, "Theirs", 4);
        ASSERT_EQ(0, other->SaveRepository());
      });
    });
    diagnostics.Clear();
    ASSERT_EQ(0, r->SaveRepository()) << "call " << nth << ": "
                                      << (diagnostics.messages().empty() ? "" : diagnostics.messages().back());
    int seen = faults.CallsSeen();
    faults.RunAtCall(0, nullptr);
    if (removal.ran) {
      ASSERT_EQ(0, removal.other) << "call " << nth;
      Repo check = Open();
      EXPECT_EQ(4, Get(*check, "Theirs")) << "the other process's save was lost, call " << nth;
      EXPECT_EQ(3, Get(*check, "Mine")) << "this process's save was lost, call " << nth;
      EXPECT_EQ(1, Get(*check, "Old")) << "call " << nth;
      ASSERT_EQ(0, r->SaveRepository()) << "call " << nth;
      EXPECT_EQ(4, Get(*r, "Theirs")) << "call " << nth;
      EXPECT_EQ(0, r->HasUnsavedChanges()) << "call " << nth;
    }
    EXPECT_EQ((std::vector<std::string>{"Velmora.settings"}), FilesInDir()) << "call " << nth;
    if (seen < nth) break;
    ASSERT_LT(nth, 200);
  }
}

// A child saving 10,000 keys in a loop is killed at random moments: after every kill the file
// is complete and holds one save's content, never a mix.
TEST_F(Saving, SurvivesKillsAtAnyMomentOfASave) {
  constexpr int kKeys = 10000;
  std::mt19937 random(12345);
  int round = 0;
  for (int kill = 0; kill < 200; ++kill) {
    pid_t child = fork();
    if (child == 0) {
      Repo r = Open();
      for (int n = round * 1000;; ++n) {
        for (int k = 0; k < kKeys; k += 1) {
          char key[32];
          std::snprintf(key, sizeof key, "Key%05d", k);
          int v = n;
          r->WriteSetting(key, &v, 1);
        }
        r->SaveRepository();
      }
    }
    ++round;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto text = ReadFile(File());
    if (!text) continue;  // killed before the first save
    DiagnosticCapture bad;
    Repo check = Open();
    ASSERT_TRUE(bad.messages().empty()) << bad.messages()[0];
    int first = Get(*check, "Key00000");
    ASSERT_GE(first, 0);
    for (int k = 0; k < kKeys; k += 997) {
      char key[32];
      std::snprintf(key, sizeof key, "Key%05d", k);
      ASSERT_EQ(first, Get(*check, key)) << "a mix of two saves after kill " << kill;
    }
    char last[32];
    std::snprintf(last, sizeof last, "Key%05d", kKeys - 1);
    ASSERT_EQ(first, Get(*check, last)) << "a truncated file after kill " << kill;
  }
}

}  // namespace

namespace {

// Saves after the first copy the lines of keys nobody changed and write only the changed ones:
// the file must come out exactly as a full rewrite would make it.
TEST_F(Saving, LaterSavesRewriteOnlyTheChangedKeysAndMatchAFullRewrite) {
  Repo r = Open();
  for (const char* key : {"B", "D", "F", "H"}) Set(*r, key, 1);
  ASSERT_EQ(0, r->SaveRepository());
  Set(*r, "A", 2);  // before every line
  Set(*r, "D", 3);  // a changed line
  Set(*r, "E", 4);  // between two lines
  ASSERT_EQ(0, r->RemoveUserValue("F"));
  Set(*r, "Z", 5);  // after every line
  ASSERT_EQ(0, r->SaveRepository());
  const std::string expected = "# zel-settings 1\nA = int 2\nB = int 1\nD = int 3\nE = int 4\nH = int 1\nZ = int 5\n";
  EXPECT_EQ(expected, ReadFile(File()).value_or(""));
  Set(*r, "H", 1);  // no change
  ASSERT_EQ(0, r->RemoveUserValue("A"));
  ASSERT_EQ(0, r->RemoveUserValue("Z"));
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_EQ("# zel-settings 1\nB = int 1\nD = int 3\nE = int 4\nH = int 1\n", ReadFile(File()).value_or(""));
  // Another process's save in between: the file is merged and written in full again.
  Repo other = Open();
  Set(*other, "C", 6);
  ASSERT_EQ(0, other->SaveRepository());
  Set(*r, "G", 7);
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_EQ("# zel-settings 1\nB = int 1\nC = int 6\nD = int 3\nE = int 4\nG = int 7\nH = int 1\n",
            ReadFile(File()).value_or(""));
}

}  // namespace

namespace {

// A file of over 2 MiB in the library's own form: a save writes it in steps, and a later save
// writes the lines nobody changed from the file as it read it.
constexpr int kLargeKeys = 48000;
std::string LargeKey(int k) {
  char key[64];
  std::snprintf(key, sizeof key, "Workbench.Surface.Option.Number.%06d", k);
  return key;
}
std::string LargeText(const std::map<std::string, int>& values) {
  std::string text = "# zel-settings 1\n";
  for (const auto& [key, value] : values) text += key + " = int " + std::to_string(value) + "\n";
  return text;
}
std::map<std::string, int> LargeValues(int keys = kLargeKeys) {
  std::map<std::string, int> values;
  for (int k = 0; k < keys; ++k) values[LargeKey(k)] = k % 100;
  return values;
}

TEST_F(Saving, SavesOfAFileOfSeveralMegabytesMatchAFullRewrite) {
  std::map<std::string, int> values = LargeValues();
  ASSERT_GT(LargeText(values).size(), std::size_t{2} << 20);
  WriteFile(File(), LargeText(values));
  Repo r = Open();
  // Changes at the start, in each step of the file and at the end, saved twice: the second save
  // splices them into the text the first wrote.
  for (int round = 0; round < 2; ++round) {
    for (int k : {0, 1, kLargeKeys / 3, kLargeKeys / 2 + round, kLargeKeys - 1}) {
      values[LargeKey(k)] = 1000 + round;
      Set(*r, LargeKey(k).c_str(), 1000 + round);
    }
    values.erase(LargeKey(kLargeKeys / 4 + round));
    ASSERT_EQ(0, r->RemoveUserValue(LargeKey(kLargeKeys / 4 + round).c_str()));
    values["A.First"] = round;
    Set(*r, "A.First", round);
    values["Z.Last"] = round;
    Set(*r, "Z.Last", round);
    ASSERT_EQ(0, r->SaveRepository()) << "round " << round;
    ASSERT_EQ(LargeText(values), ReadFile(File()).value_or("")) << "round " << round;
  }
  Repo again = Open();
  EXPECT_EQ(1001, Get(*again, LargeKey(kLargeKeys - 1).c_str()));
  EXPECT_EQ(1, Get(*again, "Z.Last"));
}

// A failed call in either step of a write of a little over 1 MiB leaves the old file whole.
TEST_F(Saving, FailureInAnyStepOfALargeWriteChangesNothing) {
  constexpr int kKeys = 23000;
  const std::string original = LargeText(LargeValues(kKeys));
  ASSERT_GT(original.size(), std::size_t{1} << 20);
  std::map<std::string, int> withA = LargeValues(kKeys);
  withA["A"] = 10;
  const std::string saved = LargeText(withA);
  FailEachFileCall(
      EIO, [&] { WriteFile(File(), original); },
      [&](int nth) {
        const bool renamed = diagnostics.Contains("the file holds the new content");
        EXPECT_TRUE(ReadFile(File()).value_or("<missing>") == (renamed ? saved : original)) << "nth " << nth;
        EXPECT_EQ((std::vector<std::string>{"Velmora.settings"}), FilesInDir()) << "nth " << nth;
      });
}

}  // namespace
