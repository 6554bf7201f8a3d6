// What a save must never lose, whatever the file system answers and whatever other sessions do:
// a read error is no proof that the file is gone, undo never overwrites other sessions, a value
// written as the administrator's is judged against the admin files of the moment, the lock is
// the file's, a relative folder stays put, and memory follows keys, not lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ZELSettingRepository.h"
#include "fault_env.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;
using Repo = std::unique_ptr<ZELSettingRepository>;

class NoLoss : public ::testing::Test {
 protected:
  Repo Open(const std::string& admin = "") {
    return Repo(zel::testing::OpenIsolatedRepository("Velmora", dir.path().c_str(), admin.c_str()));
  }
  // A repository whose calls go through faults, and whose saves wait lockWaitMs for the lock.
  Repo OpenFaulty(const std::string& admin = "", int lockWaitMs = 10000) {
    zel::testing::RepositoryOptions options;
    options.env = &faults;
    options.lockWaitMs = lockWaitMs;
    return Repo(zel::testing::OpenIsolatedRepository("Velmora", dir.path().c_str(), admin.c_str(), options));
  }
  std::string File() const { return dir / "Velmora.settings"; }
  static int Get(ZELSettingRepository& r, const std::string& key) {
    int v = -1;
    r.ReadSetting(key.c_str(), &v, 1);
    return v;
  }
  static void Set(ZELSettingRepository& r, const std::string& key, int v) {
    ASSERT_EQ(0, r.WriteSetting(key.c_str(), &v, 1));
  }
  static std::string Key(int k) {
    char key[32];
    std::snprintf(key, sizeof key, "Key%05d", k);
    return key;
  }
  // A file of n keys Key00000.. holding value.
  static std::string ManyKeys(int n, int value) {
    std::string text = "# zel-settings 1\n";
    for (int k = 0; k < n; ++k) text += Key(k) + " = int " + std::to_string(value) + "\n";
    return text;
  }
  // How many of the n keys the file holds with a value, and whether it parses without problems.
  int KeysInFile(int n) {
    DiagnosticCapture quiet;
    Repo r = Open();
    int found = 0;
    for (int k = 0; k < n; ++k) found += Get(*r, Key(k)) != -1;
    return found;
  }
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
  DiagnosticCapture diagnostics;
  zel::testing::FaultEnv faults;  // outlives the repositories opened with it
};

// A merged save of a 10,000-key file that another process changed, with any one of its file
// calls failing with any of these errors: no call's failure ever leaves the file with fewer keys,
// and the next clean save stores the change, the other process's key and every key.
TEST_F(NoLoss, NoFailedCallOfAMergedSaveLosesAKey) {
  constexpr int kKeys = 10000;
  for (int error : {ENOENT, EIO, EINTR, EACCES, ENOSPC}) {
    for (int nth = 1;; ++nth) {
      WriteFile(File(), ManyKeys(kKeys, 1));
      Repo r = OpenFaulty();
      {
        Repo other = Open();
        Set(*other, "FromOther", 7);
        ASSERT_EQ(0, other->SaveRepository());
      }
      Set(*r, Key(5), 2);
      diagnostics.Clear();
      faults.FailCall(nth, error);
      long status = r->SaveRepository();
      int seen = faults.CallsSeen();
      faults.FailCall(0, 0);
      ASSERT_EQ(kKeys, KeysInFile(kKeys)) << "keys lost at call " << nth << ", " << std::strerror(error);
      EXPECT_EQ(7, Get(*Open(), "FromOther")) << "call " << nth << ", " << std::strerror(error);
      if (status != 0) {
        ASSERT_EQ(0, r->SaveRepository()) << "call " << nth << ", " << std::strerror(error);
        EXPECT_EQ(kKeys, KeysInFile(kKeys));
      }
      Repo again = Open();
      EXPECT_EQ(2, Get(*again, Key(5))) << "the change was lost, call " << nth << ", " << std::strerror(error);
      EXPECT_EQ(7, Get(*again, "FromOther"));
      EXPECT_EQ(1, Get(*r, Key(9999))) << "this process forgot a key, call " << nth;
      EXPECT_EQ((std::vector<std::string>{"Velmora.settings", "Velmora.settings.lock"}), FilesInDir())
          << "call " << nth << ", " << std::strerror(error);
      if (seen < nth) break;
      ASSERT_LT(nth, 200);
    }
  }
}

// A load whose read of a file says "no such file" while the file is there counts it as
// unreadable, with a message, never as absent: an admin layer's locks would go unseen and the
// user's values unread, silently.
TEST_F(NoLoss, ALoadNeverTakesAFailedReadForAnAbsentFile) {
  TempDir admin;
  WriteFile(admin / "Velmora.settings", "Locked = int 3 locked\n");
  WriteFile(File(), "Mine = int 4\n");
  for (bool adminLayer : {true, false}) {
    diagnostics.Clear();
    // The load's first open: the admin file's, or else the user's.
    faults.FailCall(1, ENOENT, zel::testing::FileCall::Open);
    Repo r = OpenFaulty(adminLayer ? admin.path() : "");
    faults.FailCall(0, 0);
    const std::string path = adminLayer ? admin / "Velmora.settings" : File();
    EXPECT_TRUE(diagnostics.Contains("cannot read " + std::string(adminLayer ? "admin settings " : "") + path +
                                     ": it was reported missing, but it is there"))
        << path;
    Set(*r, "New", 1);
    r->SaveRepository();
    EXPECT_EQ(4, Get(*Open(), "Mine")) << path;
  }
}

// Nobody here deletes the user file: one that is really gone after this process read it was
// removed from outside, and the next save writes this process's whole layer back, saying so.
TEST_F(NoLoss, AFileRemovedFromOutsideGetsTheWholeLayerBack) {
  WriteFile(File(), ManyKeys(100, 1));
  Repo r = Open();
  std::filesystem::remove(File());
  Set(*r, Key(3), 2);
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_TRUE(diagnostics.Contains("was removed by another program"));
  EXPECT_EQ(100, KeysInFile(100));
  EXPECT_EQ(2, Get(*Open(), Key(3)));
  EXPECT_EQ(1, Get(*r, Key(99)));
}

// The same when another session makes the file again before this one saves (as `zelsettings set`
// does): what this session owes the file since it saw it gone stays owed until a save has
// written it, whether that save finds the other session's file or a refresh took it in first.
TEST_F(NoLoss, TheLayerOwedToAFileRemovedFromOutsideSurvivesItsRecreation) {
  for (bool refreshAgain : {false, true}) {
    WriteFile(File(), "A = int 1\nB = int 2\n");
    Repo r = Open();
    std::filesystem::remove(File());
    diagnostics.Clear();
    ASSERT_EQ(0, r->Refresh(nullptr, nullptr));
    EXPECT_TRUE(diagnostics.Contains("its next save writes them back")) << refreshAgain;
    EXPECT_EQ(1, r->HasUnsavedChanges()) << "the values owed to the file are changes not saved yet";
    {
      Repo other = Open();
      Set(*other, "X", 1);
      ASSERT_EQ(0, other->SaveRepository());
    }
    if (refreshAgain) {
      ASSERT_EQ(0, r->Refresh(nullptr, nullptr));
      EXPECT_EQ(1, Get(*r, "X")) << refreshAgain;
    }
    Set(*r, "D", 4);
    ASSERT_EQ(0, r->SaveRepository());
    Repo check = Open();
    for (auto [key, value] : {std::pair{"A", 1}, {"B", 2}, {"X", 1}, {"D", 4}}) {
      EXPECT_EQ(value, Get(*check, key)) << key << " in the file, refreshed again " << refreshAgain;
      EXPECT_EQ(value, Get(*r, key)) << key << " in this session, refreshed again " << refreshAgain;
    }
    EXPECT_EQ(0, r->HasUnsavedChanges());
  }
}

// A rollback (or a reset and a rollback) on another thread while a save runs, at each of the
// save's file calls: once both are done and the session has saved again, the file, a fresh
// reader and the session hold the value the calls gave last, and nothing is left pending. The
// rollback sets the key back to what the file held before the save that replaces it.
TEST_F(NoLoss, UndoOnAnotherThreadDuringASaveLeavesFileAndSessionAgreeing) {
  struct Case {
    const char* name;
    void (*undo)(ZELSettingRepository&);
  };
  static const Case cases[] = {
      {"rollback", [](ZELSettingRepository& r) { r.Rollback(); }},
      {"reset then rollback", [](ZELSettingRepository& r) { r.ResetToAdminValues(), r.Rollback(); }},
  };
  struct Undo {
    ZELSettingRepository* repository;
    const Case* how;
    bool ran;
  };
  for (const Case& c : cases) {
    for (int nth = 1;; ++nth) {
      WriteFile(File(), "K = int 1\n");
      Repo r = OpenFaulty();
      Set(*r, "K", 2);
      Undo undo{r.get(), &c, false};
      faults.RunAtCall(nth, [u = &undo] {
        std::thread([u] { u->how->undo(*u->repository); }).join();
        u->ran = true;
      });
      ASSERT_EQ(0, r->SaveRepository()) << c.name << ", call " << nth;
      int seen = faults.CallsSeen();
      faults.RunAtCall(0, nullptr);
      ASSERT_EQ(0, r->SaveRepository()) << c.name << ", call " << nth;
      const int expected = undo.ran ? 1 : 2;
      EXPECT_EQ(expected, Get(*r, "K")) << c.name << ", call " << nth;
      EXPECT_EQ(expected, Get(*Open(), "K")) << c.name << ": the file disagrees with the session, call " << nth;
      EXPECT_EQ(0, r->HasUnsavedChanges()) << c.name << ", call " << nth;
      if (seen < nth) break;
      ASSERT_LT(nth, 200);
    }
  }
}

// Undo returns this process to its own earlier values; it never turns keys into changes that
// would overwrite what another session saved meanwhile.
TEST_F(NoLoss, UndoNeverOverwritesAnotherSessionsSave) {
  struct Case {
    const char* name;
    void (*undo)(ZELSettingRepository&);
  };
  const Case cases[] = {
      {"reset then rollback", [](ZELSettingRepository& r) { r.ResetToAdminValues(), r.Rollback(); }},
      {"set then rollback", [](ZELSettingRepository& r) { Set(r, "A", 5), Set(r, "C", 5), r.Rollback(); }},
      {"set back by hand", [](ZELSettingRepository& r) { Set(r, "A", 5), Set(r, "A", 1); }},
      {"remove then rollback", [](ZELSettingRepository& r) { r.RemoveUserValue("B"), r.Rollback(); }},
  };
  for (const Case& c : cases) {
    WriteFile(File(), "A = int 1\nB = int 1\nC = int 1\n");
    Repo first = Open();
    {
      Repo second = Open();
      Set(*second, "A", 2);
      Set(*second, "B", 2);
      ASSERT_EQ(0, second->RemoveUserValue("C"));
      ASSERT_EQ(0, second->SaveRepository());
    }
    c.undo(*first);
    ASSERT_EQ(0, first->SaveRepository()) << c.name;
    Repo check = Open();
    EXPECT_EQ(2, Get(*check, "A")) << c.name;
    EXPECT_EQ(2, Get(*check, "B")) << c.name;
    EXPECT_EQ(-1, Get(*check, "C")) << c.name;
    EXPECT_EQ(2, Get(*first, "A")) << c.name << ": the save did not bring the other session's value in";
  }
}

// What another session saved is part of the committed state: a rollback never takes it back.
TEST_F(NoLoss, RollbackKeepsWhatAnotherSessionSaved) {
  WriteFile(File(), "A = int 1\n");
  Repo first = Open();
  Set(*first, "A", 3);
  ASSERT_EQ(0, first->SaveRepository());
  {
    Repo second = Open();
    Set(*second, "A", 2);
    ASSERT_EQ(0, second->SaveRepository());
  }
  Set(*first, "Other", 1);
  ASSERT_EQ(0, first->SaveRepository());  // merges A = 2
  first->Rollback();
  EXPECT_EQ(2, Get(*first, "A"));
  ASSERT_EQ(0, first->SaveRepository());
  EXPECT_EQ(2, Get(*Open(), "A"));
}

// A key changed here and in the file since this process read it: this session's value is kept,
// and the conflict is reported once with both values and the file.
TEST_F(NoLoss, AConflictIsReportedWithBothValues) {
  WriteFile(File(), "A = int 1\n");
  Repo first = Open();
  Set(*first, "A", 3);
  {
    Repo second = Open();
    Set(*second, "A", 2);
    ASSERT_EQ(0, second->SaveRepository());
  }
  ASSERT_EQ(0, first->SaveRepository());
  EXPECT_TRUE(diagnostics.Contains(File() + ": A was changed here to int 3 and in the file to int 2"))
      << (diagnostics.messages().empty() ? "" : diagnostics.messages()[0]);
  EXPECT_EQ(3, Get(*Open(), "A"));
  diagnostics.Clear();
  Set(*first, "B", 1);
  ASSERT_EQ(0, first->SaveRepository());
  EXPECT_TRUE(diagnostics.messages().empty());
}

// Writing the value the administrator gives drops the user's entry only while the admin file
// still gives it when the save runs.
TEST_F(NoLoss, AValueWrittenAsTheAdministratorsIsJudgedAtTheSave) {
  TempDir admin;
  WriteFile(admin / "Velmora.settings", "X = int 10\n");
  WriteFile(File(), "X = int 5\n");
  Repo r = Open(admin.path());
  WriteFile(admin / "Velmora.settings", "X = int 20\n");  // deployed after the session started
  Set(*r, "X", 10);
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_EQ(10, Get(*Open(admin.path()), "X"));
  EXPECT_EQ(10, Get(*r, "X"));
  // And while it still gives it, the user's entry goes, so the key follows the administrator.
  Set(*r, "X", 20);
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_EQ("# zel-settings 1\n", ReadFile(File()).value_or(""));
  WriteFile(admin / "Velmora.settings", "X = int 30\n");
  EXPECT_EQ(30, Get(*Open(admin.path()), "X"));
}

// A lock file deleted and made again while a save waits for it: the waiting save takes the lock
// of the file that has the name now, so it waits for whoever holds that one.
TEST_F(NoLoss, ALockFileReplacedWhileASaveWaitsStillKeepsSavesApart) {
  Repo r = OpenFaulty("", 600);
  Set(*r, "A", 1);
  ASSERT_EQ(0, r->SaveRepository());  // makes the lock file
  const std::string lockPath = File() + ".lock";
  auto first = std::make_unique<zel::test::LockHolder>(lockPath);
  ASSERT_TRUE(first->Holding());
  Set(*r, "A", 2);
  long status = -1;
  std::thread saver([&] { status = r->SaveRepository(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the save waits on the first file
  ASSERT_EQ(0, ::unlink(lockPath.c_str()));
  zel::test::LockHolder second(lockPath);  // a new lock file, held by another save
  ASSERT_TRUE(second.Holding());
  first.reset();  // the first holder goes: its lock on the deleted file is free
  saver.join();
  EXPECT_NE(0, status) << "the save ran while another process held the lock file of that name";
  EXPECT_TRUE(diagnostics.Contains("is held by another process"));
  EXPECT_EQ(1, Get(*Open(), "A"));
  second.Release();
  EXPECT_EQ(0, r->SaveRepository());
  EXPECT_EQ(2, Get(*Open(), "A"));
}

// A relative ZEL_USER_SETTINGS_PATH is taken from the working folder when the repository opens:
// changing the working folder later does not split the settings.
TEST_F(NoLoss, ARelativeUserFolderStaysWhereItWasWhenOpened) {
  std::filesystem::create_directory(dir / "rel");
  WriteFile(dir / "rel/Velmora.settings", "Kept = int 4\n");
  TempDir elsewhere;
  ZEL_EXPECT_IN_CHILD([&] {
    ASSERT_EQ(0, ::chdir(dir.path().c_str()));
    ::setenv("ZEL_USER_SETTINGS_PATH", "rel", 1);
    ::setenv("ZEL_ADMIN_SETTINGS_PATH", "", 1);
    ZELSettingRepository* r =
        ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(dir / "rel/Velmora.settings", r->GetUserFilePath());
    ASSERT_EQ(0, ::chdir(elsewhere.path().c_str()));
    Set(*r, "New", 5);
    ASSERT_EQ(0, r->SaveRepository());
    EXPECT_EQ(4, Get(*r, "Kept"));
  });
  std::string text = ReadFile(dir / "rel/Velmora.settings").value_or("");
  EXPECT_EQ("# zel-settings 1\nKept = int 4\nNew = int 5\n", text);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "rel"));
}

// Memory follows the keys a file holds: blank lines, comments (of any length) and a line too long
// to be an entry cost no memory that stays, and a line beyond the limit is reported, not held.
TEST_F(NoLoss, MemoryFollowsKeysNotLines) {
  {
    std::ofstream out(File());
    out << "A = int 1\n";
    std::string blanks(1 << 20, '\n');
    for (int i = 0; i < 48; ++i) out << blanks;         // 48 MiB of blank lines
    out << "# " << std::string(40 << 20, 'c') << "\n";  // a 40 MiB comment
    out << "B = int 2\n";
    out << "C = string \"" << std::string(20 << 20, 'x') << "\"\n";  // 20 MiB: beyond a line's limit
    out << "D = int 4\n";
  }
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  Repo r = Open();
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(1, Get(*r, "A"));
  EXPECT_EQ(2, Get(*r, "B"));
  EXPECT_EQ(4, Get(*r, "D"));
  EXPECT_TRUE(diagnostics.Contains(File() + ":50331652: a line longer than 16 MiB, skipped"))
      << (diagnostics.messages().empty() ? "" : diagnostics.messages()[0]);
  // The reader's buffer grows to one line's limit at most, never to the file's size.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 40L << 10) << "kB of peak memory for a 108 MiB file of 4 keys";
}

// A file rewritten in place while it is read (by an editor, say) is read again, at load and at a
// save: the store never takes in the front of the old text with the back of the new, which would
// lose the keys between (the new lines are shorter, so the back of the new text starts further).
TEST_F(NoLoss, AFileRewrittenInPlaceDuringItsReadIsReadAgain) {
  constexpr int kKeys = 4000;
  // Padding puts the keys across the first MiB: the load reads the file in two pieces, a save in
  // one of its size; either way every call of the read may find the file rewritten.
  std::string padding;
  while (padding.size() < (1u << 20) - 30000) padding += "# " + std::string(97, 'p') + "\n";
  auto text = [&](int value) { return padding + ManyKeys(kKeys, value); };
  struct Edit {
    std::string path, text;
  } edit{File(), text(1)};
  auto rewriteInPlace = [e = &edit] {
    int fd = ::open(e->path.c_str(), O_WRONLY | O_TRUNC);
    if (fd >= 0 && ::write(fd, e->text.data(), e->text.size()) == static_cast<ssize_t>(e->text.size())) ::close(fd);
  };
  for (bool atSave : {false, true}) {
    for (int nth = 1;; ++nth) {
      WriteFile(File(), text(100));
      Repo r;
      if (!atSave) faults.RunAtCall(nth, rewriteInPlace);
      r = OpenFaulty();
      if (atSave) {
        {
          Repo other = Open();  // the file changed since r read it: r's save reads and merges it
          Set(*other, "FromOther", 7);
          ASSERT_EQ(0, other->SaveRepository());
        }
        Set(*r, Key(5), 2);
        faults.RunAtCall(nth, rewriteInPlace);
        ASSERT_EQ(0, r->SaveRepository()) << "call " << nth;
      }
      int seen = faults.CallsSeen();
      faults.RunAtCall(0, nullptr);
      int held = 0;
      for (int k = 0; k < kKeys; ++k) held += Get(*r, Key(k)) != -1;
      ASSERT_EQ(kKeys, held) << (atSave ? "a save" : "the load") << " lost keys, rewritten before call " << nth;
      ASSERT_EQ(kKeys, KeysInFile(kKeys)) << "call " << nth;
      if (seen < nth) break;
      ASSERT_LT(nth, 200);
    }
  }
}

}  // namespace
