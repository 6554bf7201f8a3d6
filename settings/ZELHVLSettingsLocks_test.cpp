#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELICkeParm.h"
#include "ZELSettingInfo.h"
#include "ZELUnicodeString.h"
#include "bound_controller_fixture.h"
#include "setting_info_queries.h"

namespace {

// Only the repository fills a record, and it gives 'V' or 'L'. To try every lock character the
// tests write the record's lock directly: it is the first member of a standard-layout record,
// and each write is checked through GetLock, so a change of the record's layout fails loudly.
static_assert(std::is_standard_layout_v<ZELSettingInfo>);
::testing::AssertionResult SetLockCharacter(ZELSettingInfo& info, char lock) {
  *reinterpret_cast<char*>(&info) = lock;
  char back = 0;
  info.GetLock(back);
  if (back != lock) return ::testing::AssertionFailure() << "cannot give a record lock " << int(lock);
  return ::testing::AssertionSuccess();
}

char LockOf(const ZELSettingInfo& info) {
  char lock = 0;
  info.GetLock(lock);
  return lock;
}

// A knowledge parameter that remembers every status it was given.
class RecordingParm : public ZELICkeParm {
 public:
  explicit RecordingParm(int status) : status_(status) {}
  int GetLockStatus() override { return status_; }
  HRESULT SetLockStatus(int status) override {
    writes.push_back(status);
    status_ = status;
    return S_OK;
  }
  std::vector<int> writes;

 private:
  int status_;
};

// A handle that holds the only reference to a new parameter.
ZELICkeParm_var NewParm(int status, RecordingParm*& parm) {
  parm = new RecordingParm(status);
  ZELICkeParm_var handle(parm);
  if (parm) parm->Release();
  return handle;
}

// The key each accessor must ask about: its name without "GetInfo", but for these.
std::string ExpectedKey(const std::string& accessor) {
  static const std::map<std::string, std::string> irregular = {
      {"GetInfoWorkOnSupport3DLabels", "WorkOnSupport3DLabelList"},
      {"GetInfoTempAnalysisDefaultBehavior", "HVLTempAnalysisDefaultBehavior"},
  };
  auto it = irregular.find(accessor);
  return it != irregular.end() ? it->second : accessor.substr(std::string("GetInfo").size());
}

using SettingInfoTest = zel::test::BoundController;

TEST_F(SettingInfoTest, EachQueryAsksAboutItsOwnKeyOnly) {
  // Lock one key at a time in an admin file; exactly the queries of that key see the lock. The
  // size keys and a key without an accessor are reached through GetInfoKRTSetting alone.
  std::vector<std::string> lockedKeys = {"AdminSectionNameListSize", "UserSectionNameListSize", "SnapMode"};
  for (const ZELSettingInfoQuery& row : kSettingInfoQueries) {
    EXPECT_EQ(row.key, ExpectedKey(row.accessor)) << row.accessor;
    lockedKeys.push_back(ExpectedKey(row.accessor));
  }
  for (const std::string& locked : lockedKeys) {
    SCOPED_TRACE("admin locks " + locked);
    Bind("# zel-settings 1\n" + locked + " = string \"admin\" locked\n");
    ZELSettingInfo direct;
    ASSERT_EQ(settings_->GetInfoKRTSetting(locked.c_str(), &direct), S_OK);
    EXPECT_EQ(LockOf(direct), 'L');
    for (const ZELSettingInfoQuery& row : kSettingInfoQueries) {
      ZELSettingInfo info;
      ASSERT_EQ(std::invoke(row.query, settings_, &info), S_OK) << row.accessor;
      EXPECT_EQ(LockOf(info), row.key == locked ? 'L' : 'V') << row.accessor;
    }
  }
}

TEST_F(SettingInfoTest, QueryFillsTheCallersRecord) {
  Bind("# zel-settings 1\nTMDeviation = double 0.01 locked\n");
  ZELSettingInfo info;
  ASSERT_EQ(settings_->GetInfoTMDeviation(&info), S_OK);
  ZELSettingOrigin origin = ZELSettingOrigin_None;
  ZELUnicodeString file;
  int line = 0;
  EXPECT_EQ(info.GetOrigin(origin), 0);
  EXPECT_EQ(origin, ZELSettingOrigin_Admin);
  ASSERT_EQ(info.GetAdminFile(file), 0);
  EXPECT_EQ(std::string(file), adminFolder_ + "/Velmora.settings");
  ASSERT_EQ(info.GetAdminLine(line), 0);
  EXPECT_EQ(line, 2);
}

TEST_F(SettingInfoTest, RefusedQueriesAnswerFailureAndLeaveTheRecord) {
  struct Case {
    const char* what;
    const char* key;
    bool bound;
  };
  const Case cases[] = {
      {"no repository", "TMDeviation", false},
      {"invalid key", "not a key", true},
      {"empty key", "", true},
      {"null key", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZELHVLSettingsTestAccess::SetRepository(c.bound ? repository_ : nullptr);
    ZELSettingInfo info;
    ASSERT_TRUE(SetLockCharacter(info, 'Q'));
    EXPECT_EQ(settings_->GetInfoKRTSetting(c.key, &info), E_FAIL);
    EXPECT_EQ(LockOf(info), 'Q');
  }
  // Without a repository every keyed query fails too.
  ZELHVLSettingsTestAccess::SetRepository(nullptr);
  for (const ZELSettingInfoQuery& row : kSettingInfoQueries) {
    ZELSettingInfo info;
    ASSERT_TRUE(SetLockCharacter(info, 'Q'));
    EXPECT_EQ(std::invoke(row.query, settings_, &info), E_FAIL) << row.accessor;
    EXPECT_EQ(LockOf(info), 'Q') << row.accessor;
  }
  // A repository that refuses a null record: the failure is E_FAIL, not its own status.
  ZELHVLSettingsTestAccess::SetRepository(repository_);
  EXPECT_EQ(settings_->GetInfoTMDeviation(nullptr), E_FAIL);
}

TEST_F(SettingInfoTest, LockReadingAgreesForEveryCharacterAndWritesOnlyAChange) {
  // Works on the record alone: no repository needed.
  ZELHVLSettingsTestAccess::SetRepository(nullptr);
  for (int c = 0; c < 256; ++c) {
    const char lock = static_cast<char>(c);
    SCOPED_TRACE("lock character " + std::to_string(c));
    ZELSettingInfo info;
    ASSERT_TRUE(SetLockCharacter(info, lock));
    const int locked = settings_->IsLockedSetting(&info);
    EXPECT_EQ(locked, lock == 'V' || lock == 'v' ? 0 : 1);
    const int wanted = locked ? 1 : 3;
    for (int initial : {1, 3, 0, 2, -1}) {
      RecordingParm* parm = nullptr;
      ZELICkeParm_var handle = NewParm(initial, parm);
      ASSERT_NE(parm, nullptr);
      EXPECT_EQ(settings_->SetParamLockStatus(handle, &info), S_OK);
      EXPECT_EQ(parm->GetLockStatus(), wanted) << "from " << initial;
      EXPECT_EQ(parm->writes, initial == wanted ? std::vector<int>{} : std::vector<int>{wanted}) << "from " << initial;
    }
  }
}

TEST_F(SettingInfoTest, NoRecordMeansNotLocked) {
  EXPECT_EQ(settings_->IsLockedSetting(nullptr), 0);
  for (int initial : {1, 3, 7}) {
    RecordingParm* parm = nullptr;
    ZELICkeParm_var handle = NewParm(initial, parm);
    ASSERT_NE(parm, nullptr);
    EXPECT_EQ(settings_->SetParamLockStatus(handle, nullptr), S_OK);
    EXPECT_EQ(parm->writes, initial == 3 ? std::vector<int>{} : std::vector<int>{3}) << "from " << initial;
  }
}

TEST_F(SettingInfoTest, RecordFromTheRepositoryCarriesOntoAParameter) {
  Bind("# zel-settings 1\nWorkOnSupportHSpacing = double 5 locked\n");
  struct Case {
    HRESULT (ZELHVLSettings::*query)(ZELSettingInfo*);
    int expected;
  };
  for (Case c : {Case{&ZELHVLSettings::GetInfoWorkOnSupportHSpacing, 1},
                 Case{&ZELHVLSettings::GetInfoWorkOnSupportVSpacing, 3}}) {
    ZELSettingInfo info;
    ASSERT_EQ(std::invoke(c.query, settings_, &info), S_OK);
    EXPECT_EQ(settings_->IsLockedSetting(&info), c.expected == 1 ? 1 : 0);
    RecordingParm* parm = nullptr;
    ZELICkeParm_var handle = NewParm(0, parm);
    ASSERT_NE(parm, nullptr);
    EXPECT_EQ(settings_->SetParamLockStatus(handle, &info), S_OK);
    EXPECT_EQ(parm->GetLockStatus(), c.expected);
  }
}

TEST_F(SettingInfoTest, EmptyParameterHandleFails) {
  ZELICkeParm_var empty;
  ZELSettingInfo info;
  EXPECT_EQ(settings_->SetParamLockStatus(empty, &info), E_FAIL);
  EXPECT_EQ(settings_->SetParamLockStatus(empty, nullptr), E_FAIL);
}

}  // namespace
