// Prepared keys: the hash made when compiling must be the one the repository makes at run time,
// and a prepared key must reach exactly the entry its name does, through every path of a write.
#include "ZELSettingKey.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;

// Every length class of the hash (none, under 4, 4-7, exactly 8, several words, the longest
// key) and bytes above 0x7F, which must not be sign-extended in one of the two forms.
constexpr ZELSettingKey kCompiled[] = {
    ZELSettingKey(""),
    ZELSettingKey("a"),
    ZELSettingKey("ab"),
    ZELSettingKey("abc"),
    ZELSettingKey("abcd"),
    ZELSettingKey("abcde"),
    ZELSettingKey("abcdefg"),
    ZELSettingKey("abcdefgh"),
    ZELSettingKey("abcdefghi"),
    ZELSettingKey("TMDeviation"),
    ZELSettingKey("WorkOnSupportDistortionsAutorisation"),
    ZELSettingKey("\xC3\xA9t\xC3\xA9"),
    ZELSettingKey("\xFF\x80\xFF\x80\xFF\x80\xFF\x80\xFF"),
    ZELSettingKey("0123456789012345678901234567890123456789012345678901234567890123"
                  "0123456789012345678901234567890123456789012345678901234567890123"),
};

TEST(SettingKey, CompiledHashEqualsTheHashAtRunTime) {
  for (const ZELSettingKey& compiled : kCompiled) {
    const std::string name(compiled.View());  // a copy the compiler cannot see through
    const ZELSettingKey atRunTime(name.c_str());
    EXPECT_EQ(compiled.Hash(), atRunTime.Hash()) << "key of " << name.size() << " bytes";
    EXPECT_EQ(compiled.View(), atRunTime.View());
  }
  EXPECT_NE(kCompiled[9].Hash(), ZELSettingKey("TMDeviatioN").Hash());
}

class PreparedKey : public ::testing::Test {
 protected:
  std::unique_ptr<ZELSettingRepository> Open(const std::string& admin = "") {
    return std::unique_ptr<ZELSettingRepository>(
        zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), admin.c_str()));
  }
  TempDir user;
  TempDir company;
  DiagnosticCapture diagnostics;
};

TEST_F(PreparedKey, ReachesTheSameEntryAsTheName) {
  auto r = Open();
  static constexpr ZELSettingKey kDeviation("TMDeviation");
  static constexpr ZELSettingKey kMode("SnapMode");
  static constexpr ZELSettingKey kLabels("Labels");
  const double deviation = 0.25;
  ASSERT_EQ(0, r->WriteSetting(kDeviation, &deviation, 1));
  double byName = 0;
  EXPECT_EQ(0, r->ReadSetting("TMDeviation", &byName, 1));
  EXPECT_EQ(0.25, byName);

  const int mode = 3;
  ASSERT_EQ(0, r->WriteSetting("SnapMode", &mode, 1));
  short prepared = 0;
  EXPECT_EQ(0, r->ReadSetting(kMode, &prepared, 1));
  EXPECT_EQ(3, prepared);

  ZELUnicodeString x("X"), y("Y");
  ZELUnicodeString* labels[] = {&x, &y};
  ASSERT_EQ(0, r->WriteSetting(kLabels, labels, 2));
  ZELUnicodeString a, b;
  ZELUnicodeString* out[] = {&a, &b};
  EXPECT_EQ(0, r->ReadSetting("Labels", out, 2));
  EXPECT_STREQ("Y", b.ConvertToChar());

  // A prepared key is checked like a name before it is first stored.
  static constexpr ZELSettingKey kBad("two words");
  EXPECT_NE(0, r->WriteSetting(kBad, &deviation, 1));
  EXPECT_NE(0, r->ReadSetting("two words", &byName, 1));
  EXPECT_TRUE(diagnostics.Contains("invalid key"));
}

// A setter called again and again takes a shorter path once its key is a pending change; these
// sequences check that it still leaves a change for the rollback point and for the next save.
TEST_F(PreparedKey, RepeatedWritesStayChangesForRollbackAndSave) {
  WriteFile(user / "Velmora.settings", "# zel-settings 1\nTMDeviation = double 0.5\n");
  auto r = Open();
  static constexpr ZELSettingKey kDeviation("TMDeviation");
  auto set = [&](double value) { ASSERT_EQ(0, r->WriteSetting(kDeviation, &value, 1)); };
  auto get = [&] {
    double value = -1;
    r->ReadSetting(kDeviation, &value, 1);
    return value;
  };

  set(1);
  set(2);
  set(3);
  EXPECT_EQ(3, get());
  r->Rollback();
  EXPECT_EQ(0.5, get());

  set(4);
  set(5);
  r->Commit();
  set(6);
  set(7);
  r->Rollback();
  EXPECT_EQ(5, get());

  ASSERT_EQ(0, r->SaveRepository());
  set(8);
  set(9);  // the save cleared the pending change: the first write after it marks it again
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_EQ("# zel-settings 1\nTMDeviation = double 9\n", ReadFile(user / "Velmora.settings").value_or(""));
  r.reset();
  r = Open();
  EXPECT_EQ(9, get());
}

TEST_F(PreparedKey, RepeatedWritesStillFollowAndRespectTheAdministrator) {
  WriteFile(company / "Velmora.settings", "# zel-settings 1\nHSpacing = double 100\nSnapMode = int 1 locked\n");
  auto r = Open(company.path());
  static constexpr ZELSettingKey kSpacing("HSpacing");
  static constexpr ZELSettingKey kSnap("SnapMode");
  for (double value : {10.0, 20.0, 100.0}) ASSERT_EQ(0, r->WriteSetting(kSpacing, &value, 1));
  ZELSettingInfo info;
  ASSERT_EQ(0, r->GetInfo("HSpacing", &info));
  ZELSettingOrigin origin;
  info.GetOrigin(origin);
  EXPECT_EQ(ZELSettingOrigin_Admin, origin) << "writing the admin value drops the user's entry";

  const int on = 0;
  EXPECT_NE(0, r->WriteSetting(kSnap, &on, 1));
  EXPECT_NE(0, r->WriteSetting(kSnap, &on, 1));
  int snap = -1;
  EXPECT_EQ(0, r->ReadSetting(kSnap, &snap, 1));
  EXPECT_EQ(1, snap);
  EXPECT_TRUE(diagnostics.Contains("SnapMode is locked by"));
}

}  // namespace
