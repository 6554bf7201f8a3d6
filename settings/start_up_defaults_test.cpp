// The defaults that building the controller gives keys without a value are defaults, not the
// user's values: they are never saved, so a later admin value reaches every user, and a stored
// value the controller cannot read (another type, another count) stays as it is.
#include <gtest/gtest.h>

#include "ZELSettingInfo.h"
#include "settings_test_support.h"

namespace {

class StartUpDefaults : public zel::test::SettingsTest {};

TEST_F(StartUpDefaults, AreNeverSavedSoAnUnlockedAdminValueReachesTheUser) {
  ZEL_EXPECT_IN_CHILD([] {
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, settings);
    EXPECT_DOUBLE_EQ(0.001, settings->GetTMDeviationValue());
    settings->SetWorkOnSupportSnap(0, 0);  // stores and saves
  });
  EXPECT_EQ("# zel-settings 1\nSnapMode = int 0\n", zel::test::ReadFile(UserFile()).value_or(""));
  zel::test::WriteFile(AdminFile(), "TMDeviation = double 0.01\n");  // deployed later, not locked
  ZEL_EXPECT_IN_CHILD([] {
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, settings);
    EXPECT_DOUBLE_EQ(0.01, settings->GetTMDeviationValue());
    ZELSettingInfo info;
    ASSERT_EQ(S_OK, settings->GetInfoTMDeviation(&info));
    ZELSettingOrigin origin = ZELSettingOrigin_None;
    info.GetOrigin(origin);
    EXPECT_EQ(ZELSettingOrigin_Admin, origin);
    // A key with neither a stored nor an admin value holds its default, marked as one.
    ASSERT_EQ(S_OK, settings->GetInfoWorkOnSupportHSpacing(&info));
    info.GetOrigin(origin);
    EXPECT_EQ(ZELSettingOrigin_Default, origin);
    // A value set explicitly is the user's, even when it is the default.
    settings->SetWorkOnSupportHSpacing(100.0, 0);
    settings->Save();
  });
  std::string text = zel::test::ReadFile(UserFile()).value_or("");
  EXPECT_EQ("# zel-settings 1\nSnapMode = int 0\nWorkOnSupportHSpacing = double 100\n", text);
}

TEST_F(StartUpDefaults, NeverReplaceOrCutAValueTheControllerCannotRead) {
  const std::string unreadable =
      "AxisLineVisuOption = int 40000\n"
      "TMDeviation = string \"0.5\"\n"
      "TMSmoothingType = double 2.5\n"
      "WorkOnSupport3DLabelList = string \"A\" \"B\" \"C\" \"D\"\n"
      "WorkOnSupport3DPrimarySpacings = double 7\n";
  zel::test::WriteFile(UserFile(), "# zel-settings 1\n" + unreadable);
  ZEL_EXPECT_IN_CHILD([] {
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, settings);
    // The readers keep their defaults where the stored value does not convert.
    EXPECT_EQ(1, settings->GetAxisLineVisuOption());
    EXPECT_DOUBLE_EQ(0.001, settings->GetTMDeviationValue());
    EXPECT_EQ(0, settings->GetTMSmoothingType());
    settings->SetWorkOnSupportSnap(1, 0);  // stores and saves
  });
  EXPECT_EQ("# zel-settings 1\n" + unreadable.substr(0, unreadable.find("TMDeviation")) + "SnapMode = int 1\n" +
                unreadable.substr(unreadable.find("TMDeviation")),
            zel::test::ReadFile(UserFile()).value_or(""));
}

}  // namespace
