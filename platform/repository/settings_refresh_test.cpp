// Changes made elsewhere reach a running process when it asks: the descriptor becomes readable,
// and a refresh reports exactly the keys whose value, origin or lock changed, merged as a save
// merges, with conflicts reported and what it read committed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "fault_env.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

namespace fs = std::filesystem;
using zel::test::DiagnosticCapture;
using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;
using Repo = std::unique_ptr<ZELSettingRepository>;

// What a refresh reported: "value origin[ locked][ conflict:file value]" by key.
using Changes = std::map<std::string, std::string>;

void Note(const ZELSettingChange& change, void* context) {
  static const char* const origins[] = {"none", "admin", "user", "default"};
  std::string text = change.value ? change.value : "(none)";
  text += std::string(" ") + origins[change.origin];
  if (change.locked) text += " locked";
  if (change.conflict) text += std::string(" conflict:") + change.fileValue;
  (*static_cast<Changes*>(context))[change.key] = text;
}

class Refresh : public ::testing::Test {
 protected:
  Repo Open() { return Repo(zel::testing::OpenIsolatedRepository("Velmora", user.c_str(), AdminPath().c_str())); }
  // A repository whose calls go through faults.
  Repo OpenFaulty() {
    zel::testing::RepositoryOptions options;
    options.env = &faults;
    return Repo(zel::testing::OpenIsolatedRepository("Velmora", user.c_str(), AdminPath().c_str(), options));
  }
  std::string AdminPath() const { return company + ":" + site; }
  std::string UserFile() const { return user + "/Velmora.settings"; }
  std::string CompanyFile() const { return company + "/Velmora.settings"; }
  static bool Readable(int fd, int milliseconds = 2000) {
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1;
  }
  static Changes Run(ZELSettingRepository& r) {
    Changes changes;
    EXPECT_EQ(0, r.Refresh(&Note, &changes));
    return changes;
  }
  static int Get(ZELSettingRepository& r, const char* key) {
    int v = -1;
    r.ReadSetting(key, &v, 1);
    return v;
  }
  static void Set(ZELSettingRepository& r, const char* key, int v) { ASSERT_EQ(0, r.WriteSetting(key, &v, 1)); }
  // Another process's save of one key.
  void SaveElsewhere(const char* key, int value) {
    Repo other = Open();
    Set(*other, key, value);
    ASSERT_EQ(0, other->SaveRepository());
  }
  // An administrator's deployment: a new file renamed into place.
  void Deploy(const std::string& file, const std::string& text) {
    WriteFile(file + ".new", text);
    fs::rename(file + ".new", file);
  }

  TempDir root;
  std::string user = root / "user";
  std::string company = root / "company";
  std::string site = root / "site";
  DiagnosticCapture diagnostics;
  zel::testing::FaultEnv faults;  // outlives the repositories opened with it
};

// Each way a layer's file changes makes the descriptor readable and gives exactly the changes of
// the keys whose resolved state changed.
TEST_F(Refresh, EachKindOfChangeGivesExactlyItsKeys) {
  fs::create_directories(user);
  fs::create_directories(company);
  WriteFile(UserFile(), "Mine = int 1\nLocked = int 5\nSame = int 1\n");
  WriteFile(CompanyFile(), "Shared = int 10\nSame = int 1\n");
  Repo r = Open();
  int fd = r->GetChangeDescriptor();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Changes{}, Run(*r)) << "nothing changed since the load";
  struct Step {
    const char* name;
    std::function<void()> change;
    Changes expected;
  };
  const std::vector<Step> steps = {
      {"another process saves", [&] { SaveElsewhere("Mine", 2); }, {{"Mine", "int 2 user"}}},
      {"an admin file deployed by rename",
       [&] { Deploy(CompanyFile(), "Shared = int 11\nSame = int 1\nNew = int 3\n"); },
       {{"Shared", "int 11 admin"}, {"New", "int 3 admin"}}},
      {"an admin file edited in place",
       [&] {
         std::FILE* f = std::fopen(CompanyFile().c_str(), "w");
         std::fputs("Shared = int 12\nSame = int 1\nNew = int 3\n", f);
         std::fclose(f);
       },
       {{"Shared", "int 12 admin"}}},
      {"a lock on a key the user set",
       [&] { Deploy(CompanyFile(), "Shared = int 12\nSame = int 1\nNew = int 3\nLocked = int 9 locked\n"); },
       {{"Locked", "int 9 admin locked"}}},
      {"the lock goes again",
       [&] { Deploy(CompanyFile(), "Shared = int 12\nSame = int 1\nNew = int 3\n"); },
       {{"Locked", "int 5 user"}}},
      {"an admin file deleted",
       [&] { fs::remove(CompanyFile()); },
       {{"Shared", "(none) none"}, {"New", "(none) none"}}},
      {"an admin folder made later, with its file",
       [&] {
         fs::create_directories(site);
         WriteFile(site + "/Velmora.settings", "Mine = int 7 locked\n");
       },
       {{"Mine", "int 7 admin locked"}}},
      {"a save that changes nothing", [&] { SaveElsewhere("Same", 1); }, {}},
  };
  for (const Step& step : steps) {
    step.change();
    if (!step.expected.empty()) {
      EXPECT_TRUE(Readable(fd)) << step.name;
    }
    EXPECT_EQ(step.expected, Run(*r)) << step.name;
    EXPECT_EQ(Changes{}, Run(*r)) << step.name << ": reported twice";
  }
  // The user's value under the lock stayed in the file all along, and counts again.
  EXPECT_EQ(5, Get(*r, "Locked"));
  EXPECT_NE(std::string::npos, ReadFile(UserFile()).value_or("").find("Locked = int 5"));
}

// A key this session changed and has not saved keeps its value through a refresh; when the file
// changed it too, the refresh reports the conflict once (with both values), and the next save
// still merges as always: this session's value wins, other keys follow the file.
TEST_F(Refresh, UnsavedChangesStayAndConflictsAreReported) {
  fs::create_directories(user);
  WriteFile(UserFile(), "A = int 1\nB = int 1\n");
  Repo r = Open();
  ASSERT_GE(r->GetChangeDescriptor(), 0);
  Set(*r, "A", 3);
  {
    Repo other = Open();
    Set(*other, "A", 2);
    Set(*other, "B", 2);
    ASSERT_EQ(0, other->SaveRepository());
  }
  EXPECT_EQ((Changes{{"A", "int 3 user conflict:int 2"}, {"B", "int 2 user"}}), Run(*r));
  EXPECT_TRUE(diagnostics.Contains(UserFile() + ": A was changed here to int 3 and in the file to int 2"));
  EXPECT_EQ(3, Get(*r, "A"));
  EXPECT_EQ(Changes{}, Run(*r));
  ASSERT_EQ(0, r->SaveRepository());
  Repo check = Open();
  EXPECT_EQ(3, Get(*check, "A"));
  EXPECT_EQ(2, Get(*check, "B"));
}

// What a refresh takes in is committed: a rollback returns to it, and a save does not count it
// as this process's change.
// A refresh that fails at any one of its file calls leaves what it could not read to the next
// refresh, which takes the changes in: they are not lost with the notice that they were made.
TEST_F(Refresh, WhatAFailedReadMissedTheNextRefreshTakesIn) {
  fs::create_directories(user);
  fs::create_directories(company);
  for (int error : {EIO, ENOENT}) {
    for (int nth = 1;; ++nth) {
      WriteFile(UserFile(), "A = int 1\n");
      Deploy(CompanyFile(), "C = int 1\n");
      Repo r = OpenFaulty();
      ASSERT_GE(r->GetChangeDescriptor(), 0);
      SaveElsewhere("A", 2);
      Deploy(CompanyFile(), "C = int 2\n");
      faults.FailCall(nth, error);
      r->Refresh(nullptr, nullptr);
      int seen = faults.CallsSeen();
      faults.FailCall(0, 0);
      r->Refresh(nullptr, nullptr);
      EXPECT_EQ(2, Get(*r, "A")) << "call " << nth << ", " << std::strerror(error);
      EXPECT_EQ(2, Get(*r, "C")) << "call " << nth << ", " << std::strerror(error);
      if (seen < nth) break;
      ASSERT_LT(nth, 100);
    }
  }
}

TEST_F(Refresh, WhatARefreshReadsIsCommitted) {
  fs::create_directories(user);
  WriteFile(UserFile(), "A = int 1\n");
  Repo r = Open();
  Set(*r, "A", 4);
  ASSERT_EQ(0, r->SaveRepository());
  SaveElsewhere("A", 2);
  EXPECT_EQ((Changes{{"A", "int 2 user"}}), Run(*r));
  r->Rollback();
  EXPECT_EQ(2, Get(*r, "A"));
  SaveElsewhere("A", 6);
  ASSERT_EQ(0, r->SaveRepository());  // nothing of this process's: the file keeps 6
  EXPECT_EQ(6, Get(*Open(), "A"));
}

// What a save merged (another process's keys) is reported by the next refresh, so that a
// session that saves before it refreshes still tells its modules.
TEST_F(Refresh, WhatASaveMergedIsReportedByTheNextRefresh) {
  fs::create_directories(user);
  Repo r = Open();
  ASSERT_GE(r->GetChangeDescriptor(), 0);
  SaveElsewhere("Theirs", 1);
  Set(*r, "Mine", 1);
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_EQ((Changes{{"Theirs", "int 1 user"}}), Run(*r));
}

// A file written in place is read only once its writer closed it: the half written so far is
// never applied (a key missing from it is not taken as removed).
TEST_F(Refresh, AFileBeingWrittenInPlaceIsReadOnceItsWriterClosedIt) {
  fs::create_directories(user);
  WriteFile(UserFile(), "A = int 1\nB = int 1\n");
  Repo r = Open();
  int fd = r->GetChangeDescriptor();
  ASSERT_GE(fd, 0);
  int writer = ::open(UserFile().c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(10, ::write(writer, "A = int 2\n", 10));
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(Changes{}, Run(*r)) << "a half-written file was applied";
  EXPECT_EQ(1, Get(*r, "B"));
  ASSERT_EQ(10, ::write(writer, "B = int 3\n", 10));
  ::close(writer);
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ((Changes{{"A", "int 2 user"}, {"B", "int 3 user"}}), Run(*r));
}

// A user folder that does not exist yet is watched once it appears: the first save of another
// session makes it, and the descriptor tells.
TEST_F(Refresh, AUserFolderMadeLaterIsWatchedOnceItAppears) {
  Repo r = Open();
  int fd = r->GetChangeDescriptor();
  ASSERT_GE(fd, 0);
  ASSERT_FALSE(fs::exists(user));
  SaveElsewhere("First", 1);
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ((Changes{{"First", "int 1 user"}}), Run(*r));
}

// Without a descriptor ever asked for, a refresh on a timer finds the changes all the same.
TEST_F(Refresh, ARefreshOnATimerNeedsNoDescriptor) {
  fs::create_directories(company);
  Repo r = Open();
  Deploy(CompanyFile(), "K = int 1\n");
  EXPECT_EQ((Changes{{"K", "int 1 admin"}}), Run(*r));
  EXPECT_EQ(Changes{}, Run(*r));
}

// Four processes save in a loop while this one refreshes on every wake-up: it never sees a key
// disappear that no writer removed, and its final view is what a fresh process reads.
TEST_F(Refresh, FollowsFourWritersToTheSameEndAsAFreshRead) {
  fs::create_directories(user);
  constexpr int kWriters = 4, kSaves = 60;
  Repo r = Open();
  int fd = r->GetChangeDescriptor();
  ASSERT_GE(fd, 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t child = fork();
    if (child == 0) {
      Repo mine = Open();
      std::string key = "Writer" + std::to_string(w);
      for (int n = 1; n <= kSaves; ++n) {
        int v = n;
        mine->WriteSetting(key.c_str(), &v, 1);
        mine->WriteSetting(("Shared" + std::to_string(n % 3)).c_str(), &v, 1);
        if (mine->SaveRepository() != 0) _exit(1);
      }
      _exit(0);
    }
    writers.push_back(child);
  }
  std::map<std::string, int> seen;
  bool vanished = false;
  auto refresh = [&] {
    Changes changes = Run(*r);
    for (const auto& [key, text] : changes) {
      if (text.rfind("(none)", 0) == 0) vanished = true;
      seen[key] = std::stoi(text.substr(4));
    }
  };
  int running = kWriters;
  while (running > 0) {
    if (Readable(fd, 50)) refresh();
    int status;
    while (running > 0 && ::waitpid(-1, &status, WNOHANG) > 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      --running;
    }
  }
  refresh();
  EXPECT_FALSE(vanished) << "a refresh took a half-written file for one without some keys";
  Repo fresh = Open();
  for (int w = 0; w < kWriters; ++w) {
    std::string key = "Writer" + std::to_string(w);
    EXPECT_EQ(kSaves, Get(*fresh, key.c_str()));
    EXPECT_EQ(kSaves, Get(*r, key.c_str()));
  }
  for (int s = 0; s < 3; ++s) {
    std::string key = "Shared" + std::to_string(s);
    EXPECT_EQ(Get(*fresh, key.c_str()), Get(*r, key.c_str())) << key;
  }
}

}  // namespace
