// reset: drops the user's values, all of them or only the named keys'; every other line of the
// user's file stays, values shadowed by a lock included.
#include <filesystem>

#include "ZELUnicodeString.h"
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

class ResetTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    WriteFile(CompanyFile(), "AxisLineVisuOption = short -3 locked\n");
    WriteFile(SiteFile(), "TMSmoothingType = int 2\n");
    WriteFile(UserFile(),
              "# zel-settings 1\nAxisLineVisuOption = short 4\nCustom = int 7\nTMDeviation = double 0.01\n"
              "TMSmoothingType = int 1\n");
  }
  bool UserHolds(const char* key) const {
    ZELUnicodeString text;
    return Library()->DescribeEntry(key, ZELSettingRepository::ZEL_USER_LAYER, text) == 0;
  }
};

TEST_F(ResetTest, NamedKeysLoseTheUsersValueAndNothingElseChanges) {
  RunExpecting(0, {"reset", "TMDeviation", "TMSmoothingType"});
  EXPECT_EQ("# zel-settings 1\nAxisLineVisuOption = short 4\nCustom = int 7\n", ReadFile(UserFile()));
  ExpectInApplication([](ZELHVLSettings& s) {
    EXPECT_EQ(0.001, s.GetTMDeviationValue());  // the default
    EXPECT_EQ(2, s.GetTMSmoothingType());       // the site's value
    EXPECT_EQ(-3, s.GetAxisLineVisuOption());   // still locked
  });
  // The shadowed value counts again once the lock goes.
  WriteFile(CompanyFile(), "");
  ExpectInApplication([](ZELHVLSettings& s) { EXPECT_EQ(4, s.GetAxisLineVisuOption()); });
}

TEST_F(ResetTest, ALockedKeyLosesItsShadowedValue) {
  RunExpecting(0, {"reset", "AxisLineVisuOption"});
  EXPECT_FALSE(UserHolds("AxisLineVisuOption"));
  EXPECT_TRUE(UserHolds("Custom"));
}

TEST_F(ResetTest, WithoutKeysEveryUserValueGoes) {
  RunExpecting(0, {"reset"});
  for (const char* key : {"AxisLineVisuOption", "Custom", "TMDeviation", "TMSmoothingType"})
    EXPECT_FALSE(UserHolds(key)) << key;
  ExpectInApplication([](ZELHVLSettings& s) { EXPECT_EQ(2, s.GetTMSmoothingType()); });
}

TEST_F(ResetTest, AKeyWithoutAUserValueIsNoFault) {
  const auto before = ReadFile(UserFile());
  RunExpecting(0, {"reset", "WorkOnSupportHSpacing"});
  EXPECT_EQ(before, ReadFile(UserFile()));
}

// A user's file that exists but cannot be read is never touched: both kinds of reset fail.
TEST_F(ToolTest, ResetRefusesAUserFileItCannotRead) {
  std::filesystem::create_directory(UserFile());
  RunExpecting(1, {"reset", "TMDeviation"});
  RunExpecting(1, {"reset"});
  EXPECT_TRUE(std::filesystem::is_directory(UserFile()));
}

}  // namespace
}  // namespace zel::test
