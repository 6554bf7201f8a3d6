// A change that fails carries its reason: the diagnostic sink gets it once (unless the refusal
// needs no message), and the calling thread can ask for it afterwards, with whether the sink had
// it, instead of guessing from the messages it saw.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ZELSettingBatch.h"
#include "ZELSettingRepository.h"
#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"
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
  int reported = -1;
  long status = ZELSettingRepository::GetLastFailure(&reason, &reported);
  return {status, reason.ConvertToChar(), reported};
}

class Statuses : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(admin / "Velmora.settings", "Locked = int 1 locked\n");
    repo.reset(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), admin.path().c_str()));
    ASSERT_NE(nullptr, repo);
  }
  std::string Lock() const { return "Locked is locked by " + admin / "Velmora.settings" + ":1"; }
  TempDir user, admin;
  std::unique_ptr<ZELSettingRepository> repo;
  DiagnosticCapture diagnostics;
};

TEST_F(Statuses, AFailedChangeCarriesItsReasonAndSaysWhetherItWasReported) {
  const ZELUnicodeString* withNull[] = {nullptr};
  int one = 1, two = 2;
  struct Case {
    const char* what;
    std::function<long(ZELSettingRepository&)> call;
    long status;
    std::string reason;  // a part of it
    int reported;
  };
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
         ZELSettingBatch batch;
         batch.Add("Size", &two, 1);
         batch.Add("Locked", &two, 1);
         return r.WriteSettings(batch);
       },
       ZELSettingStatus_Refused, Lock() + "; none of Size and Locked was changed", 1},
      {"a batch refused when a write was added (reported then)",
       [&](ZELSettingRepository& r) {
         ZELSettingBatch batch;
         batch.Add("Size", &two, 1);
         batch.Add("List", static_cast<const int*>(nullptr), 2);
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
  WriteFile(scratch / "not-a-folder", "");
  std::unique_ptr<ZELSettingRepository> blocked(
      zel::testing::OpenIsolatedRepository("Velmora", (scratch / "not-a-folder").c_str(), admin.path().c_str()));
  int three = 3;
  ASSERT_EQ(0, blocked->WriteSetting("Free", &three, 1));
  ZELSettingRepository::ClearLastFailure();
  diagnostics.Clear();
  EXPECT_EQ(ZELSettingStatus_Failed, blocked->SaveRepository());
  Failure last = LastFailure();
  EXPECT_EQ(ZELSettingStatus_Failed, last.status);
  EXPECT_EQ(1, last.reported);
  ASSERT_FALSE(diagnostics.messages().empty());
  EXPECT_EQ(diagnostics.messages().back(), last.reason);
  EXPECT_NE(std::string::npos, last.reason.find("cannot save " + scratch / "not-a-folder/Velmora.settings"));

  EXPECT_EQ(0, repo->WriteSetting("Free", &three, 1));
  EXPECT_EQ(0, repo->SaveRepository());
  EXPECT_EQ(ZELSettingStatus_Failed, ZELSettingRepository::GetLastFailure()) << "a success cleared it";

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
  EXPECT_EQ(ZELSettingStatus_Refused, repo->CheckWrite("Locked", &reason));
  EXPECT_EQ(Lock(), std::string(reason));
  int value = 0;
  EXPECT_EQ(ZELSettingStatus_NoValue, repo->ReadSetting("Nothing", &value, 1));
  EXPECT_EQ(ZELSettingStatus_Ok, ZELSettingRepository::GetLastFailure());
  EXPECT_TRUE(diagnostics.messages().empty()) << testing::PrintToString(diagnostics.messages());
}

}  // namespace
