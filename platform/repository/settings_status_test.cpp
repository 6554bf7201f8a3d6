// A change that fails carries its reason: the diagnostic sink gets it once (unless the refusal
// needs no message), and the calling thread can ask for it afterwards, with whether the sink had
// it, instead of guessing from the messages it saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ZELSettingBatch.h"
#include "ZELSettingRepository.h"
#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"
#include "fault_env.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::TempDir;
using zel::test::WriteFile;

struct Failure {
  long status;
  std::string reason;
  int reported;
};

Failure LastFailure() {
  ZELUnicodeString reason;
  // Starts at -1, so a call that leaves the flag unset matches neither the 0 nor the 1 that the
  // tests expect.
  int reported = -1;
  long status = ZELSettingRepository::GetLastFailure(&reason, &reported);
  return {status, reason.ConvertToChar(), reported};
}

// Gives each test its own user and admin folders, with one admin line that locks a key at 1. No
// user file is written beforehand.
class Statuses : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(admin / "Velmora.settings", "Locked = int 1 locked\n");
    repo.reset(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), admin.path().c_str()));
    ASSERT_NE(nullptr, repo);
  }
  // The words that a refusal of the locked key begins with. The table below adds each call's own
  // ending and searches for the result, while the CheckWrite test compares it whole.
  std::string Lock() const { return "Locked is locked by " + admin / "Velmora.settings" + ":1"; }
  // Declared before the repository, so destroyed after it: the folders are still there while the
  // repository closes.
  TempDir user, admin;
  std::unique_ptr<ZELSettingRepository> repo;
  DiagnosticCapture diagnostics;
};

TEST_F(Statuses, AFailedChangeCarriesItsReasonAndSaysWhetherItWasReported) {
  // The array itself is valid and its count is 1, so the refusal has to come from the null entry,
  // number 0, and not from a null array.
  const ZELUnicodeString* withNull[] = {nullptr};
  // The locked key holds 1. Writing two is a real attempt to change it and is reported; writing
  // one asks for what is already there and must stay silent, though it is refused with a reason
  // too.
  int one = 1, two = 2;
  struct Case {
    const char* what;
    std::function<long(ZELSettingRepository&)> call;
    long status;
    std::string reason;  // a part of it
    int reported;
  };
  // The cases share one repository. That works because each of them is refused, so no case leaves
  // a value behind for the next one.
  const Case cases[] = {
      {"a write to a locked key", [&](ZELSettingRepository& r) { return r.WriteSetting("Locked", &two, 1); },
       ZELSettingStatus_Refused, Lock() + "; the value was not changed", 1},
      {"the locked value written back: no message, the reason all the same",
       [&](ZELSettingRepository& r) { return r.WriteSetting("Locked", &one, 1); }, ZELSettingStatus_Refused, Lock(), 0},
      {"an invalid key", [&](ZELSettingRepository& r) { return r.WriteSetting("no such key", &one, 1); },
       ZELSettingStatus_BadArgument, "'no such key': invalid key", 1},
      {"a null entry", [&](ZELSettingRepository& r) { return r.WriteSetting("Text", withNull, 1); },
       ZELSettingStatus_BadArgument, "string 0 is missing", 1},
      {"a negative count", [&](ZELSettingRepository& r) { return r.WriteSetting("List", &one, -1); },
       ZELSettingStatus_BadArgument, "negative count", 1},
      {"a batch with a locked key",
       [&](ZELSettingRepository& r) {
         // Size alone would be a valid write and is added first. The refusal of Locked must hold
         // it back as well, which is why the expected reason names both keys.
         ZELSettingBatch batch;
         batch.Add("Size", &two, 1);
         batch.Add("Locked", &two, 1);
         return r.WriteSettings(batch);
       },
       ZELSettingStatus_Refused, Lock() + "; none of Size and Locked was changed", 1},
      {"a batch refused when a write was added (reported then)",
       [&](ZELSettingRepository& r) {
         // The second Add gets a null array with a count of 2 and is refused on the spot.
         // WriteSettings must return that refusal later with reported still 1, without sending the
         // message again.
         ZELSettingBatch batch;
         batch.Add("Size", &two, 1);
         batch.Add("List", static_cast<const int*>(nullptr), 2);
         // Must stand between the Adds and WriteSettings: with the message of the Add still
         // captured, the check for a second report would fail.
         diagnostics.Clear();  // the report of the Add
         long status = r.WriteSettings(batch);
         EXPECT_TRUE(diagnostics.messages().empty()) << "reported twice";
         return status;
       },
       ZELSettingStatus_BadArgument, "List: no values given", 1},
      {"an invalid key removed: no message", [&](ZELSettingRepository& r) { return r.RemoveUserValue("../x"); },
       ZELSettingStatus_BadArgument, "'../x': invalid key", 0},
      {"a save under another name", [&](ZELSettingRepository& r) { return r.SaveRepository("Other"); },
       ZELSettingStatus_Refused, "under another name", 1},
  };
  // Both the last failure and the captured messages are cleared before each call. Otherwise a call
  // that published nothing could pass on what the case before it left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZELSettingRepository::ClearLastFailure();
    EXPECT_EQ(ZELSettingStatus_Ok, ZELSettingRepository::GetLastFailure());
    diagnostics.Clear();
    EXPECT_EQ(c.status, c.call(*repo));
    const Failure last = LastFailure();
    EXPECT_EQ(c.status, last.status);
    EXPECT_NE(std::string::npos, last.reason.find(c.reason)) << last.reason;
    EXPECT_EQ(c.reported, last.reported);
    // Reported exactly when it says so, and then in the same words.
    if (c.reported && c.what != std::string("a batch refused when a write was added (reported then)")) {
      // Comparing whole vectors also demands exactly one message. The batch refused at its Add is
      // left out because its call clears the sink: reported is 1 there, but no message is left to
      // compare.
      EXPECT_EQ(std::vector<std::string>{last.reason}, diagnostics.messages());
    }
    if (!c.reported) {
      EXPECT_TRUE(diagnostics.messages().empty()) << testing::PrintToString(diagnostics.messages());
    }
  }
}

// A failed save's reason is what the save reported; a success after it leaves it, a clear drops
// it, and each thread has its own.
TEST_F(Statuses, ASavesReasonStaysUntilClearedOnItsOwnThread) {
  TempDir scratch;
  // A regular file stands where the user folder should be. Opening the repository and writing a
  // value in memory still work; the save is the first step expected to fail.
  WriteFile(scratch / "not-a-folder", "");
  std::unique_ptr<ZELSettingRepository> blocked(
      zel::testing::OpenIsolatedRepository("Velmora", (scratch / "not-a-folder").c_str(), admin.path().c_str()));
  int three = 3;
  ASSERT_EQ(0, blocked->WriteSetting("Free", &three, 1));
  ZELSettingRepository::ClearLastFailure();
  // Drops whatever opening on the blocked folder reported, so that the messages below are those of
  // the save.
  diagnostics.Clear();
  EXPECT_EQ(ZELSettingStatus_Failed, blocked->SaveRepository());
  Failure last = LastFailure();
  EXPECT_EQ(ZELSettingStatus_Failed, last.status);
  EXPECT_EQ(1, last.reported);
  // An ASSERT, because back() on an empty vector is undefined. The last message is compared, which
  // leaves room for others that the save reports on its way.
  ASSERT_FALSE(diagnostics.messages().empty());
  EXPECT_EQ(diagnostics.messages().back(), last.reason);
  EXPECT_NE(std::string::npos, last.reason.find("cannot save " + scratch / "not-a-folder/Velmora.settings"));

  // These successes come from a different repository on the same thread. The failure of the
  // blocked one must outlast them, as the record belongs to the thread and not to a repository.
  EXPECT_EQ(0, repo->WriteSetting("Free", &three, 1));
  EXPECT_EQ(0, repo->SaveRepository());
  EXPECT_EQ(ZELSettingStatus_Failed, ZELSettingRepository::GetLastFailure()) << "a success cleared it";

  // Joined before the clear below, so the new thread looks while this one still holds its failure.
  // After the clear, an Ok there would prove nothing.
  std::thread([] {
    EXPECT_EQ(ZELSettingStatus_Ok, ZELSettingRepository::GetLastFailure()) << "another thread's failure";
  }).join();
  ZELSettingRepository::ClearLastFailure();
  EXPECT_EQ(ZELSettingStatus_Ok, ZELSettingRepository::GetLastFailure());
  EXPECT_EQ("", LastFailure().reason);
}

// Questions are no failures: a refused CheckWrite or a read of nothing leaves the last failure.
TEST_F(Statuses, QuestionsLeaveTheLastFailureAlone) {
  ZELSettingRepository::ClearLastFailure();
  ZELUnicodeString reason;
  // The refusal comes back through the return value and the reason argument alone. It is not
  // published, so neither the sink nor the last failure may show it.
  EXPECT_EQ(ZELSettingStatus_Refused, repo->CheckWrite("Locked", &reason));
  EXPECT_EQ(Lock(), std::string(reason));
  int value = 0;
  EXPECT_EQ(ZELSettingStatus_NoValue, repo->ReadSetting("Nothing", &value, 1));
  EXPECT_EQ(ZELSettingStatus_Ok, ZELSettingRepository::GetLastFailure());
  EXPECT_TRUE(diagnostics.messages().empty()) << testing::PrintToString(diagnostics.messages());
}

}  // namespace

// Each way a save or a refresh can fail gives its status, and the calling thread's last failure
// holds the very words the sink received, once: the reason travels with the status from the step
// that failed to the public call, whatever else the call reported on the way.
class IoStatuses : public ::testing::Test {
 protected:
  enum class Call { Save, Refresh };
  // One case's files and repository: an admin file "A = int 1", a user file "U = int 1" (unless
  // the user folder is made by the save), the user's U changed to 2, every call through faults.
  struct Scene {
    // Without the user folder there is nowhere to put a user file, so that variant starts with the
    // admin file only and the save has to create the folder.
    explicit Scene(bool newFolder)
        : folder(newFolder ? user / "new" : user.path()),
          file(folder + "/Velmora.settings"),
          adminFile(admin / "Velmora.settings") {
      WriteFile(adminFile, "A = int 1\n");
      if (!newFolder) WriteFile(file, "U = int 1\n");
    }
    // The short lock wait keeps the held-lock case quick and shows up in its message: 50 ms is
    // reported as 0.05 s.
    void Open(const std::string& userFolder, int lockWaitMs = 50) {
      zel::testing::RepositoryOptions options;
      options.env = &faults;
      options.lockWaitMs = lockWaitMs;
      repo.reset(zel::testing::OpenIsolatedRepository("Velmora", userFolder.c_str(), admin.path().c_str(), options));
      ASSERT_NE(nullptr, repo);
      int two = 2;
      // Leaves a change pending. A save with nothing to write returns before it creates a new
      // file, so the write, fsync and rename faults would never be met.
      ASSERT_EQ(0, repo->WriteSetting("U", &two, 1));
    }
    // The order matters twice: folder, file and adminFile are built from these two in declaration
    // order, and the folders are removed only after the repository and the lock holder are gone.
    TempDir user, admin;
    const std::string folder, file, adminFile;
    zel::testing::FaultEnv faults;  // outlives the repository
    std::unique_ptr<ZELSettingRepository> repo;
    std::unique_ptr<zel::test::LockHolder> holder;
  };
  struct Case {
    const char* what;
    Call call;
    std::function<void(Scene&)> arrange;  // after the open and the write, before the call
    long status;
    // A function and not a string, since the temporary paths are known only once the case's Scene
    // exists.
    std::function<std::string(const Scene&)> reason;  // a part of it that only this failure gives
    // The three flags are set by position at the end of a case: "true" is a new folder, "false,
    // true" the admin folder as user folder, "false, false, true" a failure reported before.
    bool newFolder = false;
    bool userFolderIsAdmin = false;
    bool reportedBefore = false;  // an earlier call reported it: the sink gets nothing now
  };
  static long Run(Scene& s, Call call) {
    return call == Call::Save ? s.repo->SaveRepository() : s.repo->Refresh(nullptr, nullptr);
  }
  DiagnosticCapture diagnostics;
};

TEST_F(IoStatuses, EachFailureOfASaveOrARefreshCarriesTheReasonTheSinkGotOnce) {
  using zel::testing::FileCall;
  const std::string eio = std::strerror(EIO);
  const Case cases[] = {
      {"the folder cannot be made", Call::Save, [](Scene& s) { s.faults.FailEvery(FileCall::Mkdir, EACCES); },
       ZELSettingStatus_Failed,
       [](const Scene& s) {
         // The save tries to make the folder before it takes the lock, so this case needs the
         // variant in which the folder does not exist yet.
         return "cannot save " + s.file + ": cannot create the folder " + s.folder + ": " + std::strerror(EACCES) +
                "; the file is unchanged and the changes are kept for a later save";
       },
       true},
      {"open: the lock file", Call::Save, [](Scene& s) { s.faults.FailEvery(FileCall::Open, EACCES); },
       ZELSettingStatus_Failed,
       [](const Scene& s) {
         // All opens fail, yet the lock file is the one named: the save takes its lock before it
         // reads the admin files or the user file.
         return "cannot save " + s.file + ": cannot open the lock file " + s.file + ".lock: " + std::strerror(EACCES);
       }},
      {"the lock is held by another process", Call::Save,
       [](Scene& s) { s.holder = std::make_unique<zel::test::LockHolder>(s.file + ".lock"); }, ZELSettingStatus_Failed,
       [](const Scene& s) {
         return "cannot save " + s.file + ": the lock " + s.file + ".lock is held by another process (waited 0.05 s)";
       }},
      {"read: the user file under the lock", Call::Save, [](Scene& s) { s.faults.FailEvery(FileCall::Read, EIO); },
       ZELSettingStatus_Failed,
       [&](const Scene& s) {
         // EIO is none of the error numbers that the save words specially, such as EISDIR or
         // EAGAIN, so it falls through to the general wording and keeps the system's text at the
         // end.
         return "cannot save " + s.file + ": " + s.file +
                " exists but cannot be read, so it will not be overwritten: " + eio;
       }},
      {"write: the disk is full", Call::Save, [](Scene& s) { s.faults.FailEvery(FileCall::Write, ENOSPC); },
       ZELSettingStatus_Failed,
       [](const Scene& s) {
         return "cannot save " + s.file + ": cannot write a new file in " + s.folder + ": " + std::strerror(ENOSPC) +
                "; the file is unchanged";
       }},
      {"fsync: the new file", Call::Save, [](Scene& s) { s.faults.FailCall(1, EIO, FileCall::Fsync); },
       ZELSettingStatus_Failed,
       [&](const Scene& s) {
         // The first fsync of a save is the new file's and the second is the folder's. Failing
         // call 1 therefore stops before the replacement, and the case with call 2 stops after it.
         return "cannot save " + s.file + ": cannot flush a new file in " + s.folder + ": " + eio;
       }},
      {"rename: the new file over the old", Call::Save,
       [](Scene& s) {
         // Both ways to put the new file in place have to fail; with one left working, the save
         // might still succeed through it.
         s.faults.FailEvery(FileCall::Exchange, EACCES);
         s.faults.FailEvery(FileCall::Rename, EACCES);
       },
       ZELSettingStatus_Failed,
       [](const Scene& s) {
         // Starts at " to ", so the expected text does not depend on what the message says before
         // the target path.
         return " to " + s.file + ": " + std::strerror(EACCES) +
                "; the file is unchanged and the changes are kept for a later save";
       }},
      {"fsync: the folder, after the rename", Call::Save, [](Scene& s) { s.faults.FailCall(2, EIO, FileCall::Fsync); },
       ZELSettingStatus_Failed,
       [&](const Scene& s) {
         // The replacement has already happened here, so fileChanged is set and the message takes
         // its other ending. Expecting "the file is unchanged" would be wrong for this case alone
         // among the failed saves.
         return "cannot save " + s.file + ": cannot sync the folder " + s.folder + ": " + eio +
                "; the file holds the new content";
       }},
      {"the user file is the admin file", Call::Save, nullptr, ZELSettingStatus_Refused,
       [](const Scene& s) {
         // The repository is opened on the admin folder, so the file to save is adminFile and not
         // file. The clash is found before any folder or lock file is made, which gives Refused
         // and an ending of its own.
         return "cannot save " + s.adminFile + ": " + s.adminFile + " is the admin file " + s.adminFile +
                "; nothing was written, the changes are kept";
       },
       false, true},
      {"refresh: the admin file cannot be read", Call::Refresh,
       [](Scene& s) {
         // The new text is 11 bytes against the old 10, so the file differs in size even where
         // timestamps are too coarse to show the change.
         WriteFile(s.adminFile, "A = int 22\n");
         s.faults.FailEvery(FileCall::Open, EIO);
       },
       ZELSettingStatus_Failed,
       [&](const Scene& s) {
         return "cannot read admin settings " + s.adminFile + ": " + eio +
                "; its values and locks are not applied (the values read before stay)";
       }},
      {"refresh: the user file cannot be read", Call::Refresh,
       [](Scene& s) {
         // Only the user file changes here. The admin file stays as it was read, so the failing
         // open is met at the user file.
         WriteFile(s.file, "U = int 33\n");
         s.faults.FailEvery(FileCall::Open, EIO);
       },
       ZELSettingStatus_Failed,
       [&](const Scene& s) { return "cannot read " + s.file + " again: " + eio + "; the values read before stay"; }},
      {"refresh: the second read of a user file too large to keep", Call::Refresh,
       [](Scene& s) {
         // A comment longer than a line may be: the reader skips it, so the merge reads the file again.
         WriteFile(s.file, "U = int 33\n#");
         // Grows the file to 17 MiB, 17825792 bytes, by adding zero bytes after the "#". They hold
         // no newline, so all of it is one comment line.
         std::filesystem::resize_file(s.file, 17u << 20);
         // The first open must succeed so that the refresh sees new content; the second is the
         // merge reading the file again.
         s.faults.FailCall(2, EIO, FileCall::Open);
       },
       ZELSettingStatus_Failed,
       [&](const Scene& s) { return "cannot read " + s.file + " again: " + eio + "; the values read before stay"; }},
      {"refresh: the admin file, then a bad line of the user file", Call::Refresh,
       [](Scene& s) {
         WriteFile(s.adminFile, "A = int 22\n");
         // Gives the refresh a second problem after the first. The last failure must still be the
         // admin file's, not something about this line.
         WriteFile(s.file, "U = int 33\nnot a line\n");
         s.faults.FailCall(1, EIO, FileCall::Open);  // the admin layers are read first
       },
       ZELSettingStatus_Failed,
       [&](const Scene& s) { return "cannot read admin settings " + s.adminFile + ": " + eio; }},
      {"refresh: the admin file still cannot be read", Call::Refresh,
       [](Scene& s) {
         WriteFile(s.adminFile, "A = int 22\n");
         s.faults.FailEvery(FileCall::Open, EIO);
         // This first refresh uses up the report. The loop then clears the sink and the last
         // failure, so the refresh under test must fill in the reason again while the sink stays
         // without it.
         EXPECT_EQ(ZELSettingStatus_Failed, s.repo->Refresh(nullptr, nullptr));
       },
       ZELSettingStatus_Failed,
       [&](const Scene& s) {
         return "cannot read admin settings " + s.adminFile + ": " + eio +
                "; its values and locks are not applied (the values read before stay)";
       },
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Scene for each case, so files, pending changes and injected faults do not carry over.
    Scene s(c.newFolder);
    s.Open(c.userFolderIsAdmin ? s.admin.path() : s.folder);
    if (c.arrange) c.arrange(s);
    // Cleared after arrange and not before, since opening the repository or arranging the case may
    // already have reported something.
    diagnostics.Clear();
    ZELSettingRepository::ClearLastFailure();
    EXPECT_EQ(c.status, Run(s, c.call));
    const std::vector<std::string> told = diagnostics.messages();
    const Failure last = LastFailure();
    EXPECT_EQ(c.status, last.status);
    EXPECT_NE(std::string::npos, last.reason.find(c.reason(s))) << last.reason;
    // Also 1 when an earlier call made the report: the flag says that the sink has had the reason,
    // not that this call sent it.
    EXPECT_EQ(1, last.reported);
    // Counts messages equal to the whole reason. Other messages may stand beside it, but the
    // reason itself must appear once, or not at all if it was reported before.
    EXPECT_EQ(c.reportedBefore ? 0 : 1, std::count(told.begin(), told.end(), last.reason))
        << testing::PrintToString(told);
  }
}
