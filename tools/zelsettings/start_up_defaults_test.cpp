// The tool builds the application's controller to set a catalogue key: the defaults that start-up
// gives every other key must not reach the user's file, so a later admin value still reaches the
// user, and explain and list show such keys as defaults.
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

TEST_F(ToolTest, SetWritesOnlyTheKeySetAndLaterAdminValuesStillCount) {
  RunExpecting(0, {"set", "SnapMode", "0"});
  EXPECT_EQ("# zel-settings 1\nSnapMode = int 0\n", ReadFile(UserFile()).value_or(""));
  WriteFile(SiteFile(), "TMDeviation = double 0.01\n");  // deployed later, not locked
  EXPECT_EQ("0.01\n", RunExpecting(0, {"get", "TMDeviation"}).out);
  EXPECT_NE(std::string::npos, RunExpecting(0, {"explain", "TMDeviation"}).out.find("wins: admin"));
  ToolRun list = RunExpecting(0, {"list"});
  bool shownAsDefault = false;
  for (const std::string& line : Lines(list.out))
    if (line.rfind("WorkOnSupportHSpacing ", 0) == 0) shownAsDefault = line.find("default") != std::string::npos;
  EXPECT_TRUE(shownAsDefault) << list.out;
}

}  // namespace
}  // namespace zel::test
