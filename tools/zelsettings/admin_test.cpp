// admin: edits an admin file atomically, keeping its comments and the order of its lines; a
// lock set through the tool is a lock for the library, and unlock and remove undo it.
#include "ZELSettingInfo.h"
#include "ZELUnicodeString.h"
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

constexpr int kCompanyLayer = 1;  // after the mandatory layer

TEST_F(ToolTest, AdminLockIsALockForTheLibrary) {
  WriteFile(UserFile(), "TMDeviation = double 0.1\n");
  RunExpecting(0, {"admin", "--dir", company.path(), "set", "TMDeviation", "double", "0.5", "--locked"});

  auto library = Library();
  ZELSettingInfo info;
  ASSERT_EQ(0, library->GetInfo("TMDeviation", &info));
  char lock = 'V';
  info.GetLock(lock);
  EXPECT_EQ('L', lock);
  double value = 0;
  EXPECT_EQ(0, library->ReadSetting("TMDeviation", &value, 1));
  EXPECT_EQ(0.5, value);
  double other = 0.7;
  EXPECT_NE(0, library->WriteSetting("TMDeviation", &other, 1));
  ExpectInApplication([](ZELHVLSettings& s) { EXPECT_EQ(0.5, s.GetTMDeviationValue()); });
  RunExpecting(1, {"set", "TMDeviation", "0.7"});

  // Unlocked, the value stays the administrator's, but the user's own value counts again.
  RunExpecting(0, {"admin", "--dir", company.path(), "unlock", "TMDeviation"});
  ExpectInApplication([](ZELHVLSettings& s) { EXPECT_EQ(0.1, s.GetTMDeviationValue()); });
  ZELUnicodeString text;
  ASSERT_EQ(0, Library()->DescribeEntry("TMDeviation", kCompanyLayer, text));
  EXPECT_STREQ("double 0.5", text);

  RunExpecting(0, {"admin", "--dir", company.path(), "remove", "TMDeviation"});
  EXPECT_NE(0, Library()->DescribeEntry("TMDeviation", kCompanyLayer, text));
}

// Each step edits the file in place; everything else, comments and blank lines included, stays.
TEST_F(ToolTest, AdminEditsKeepCommentsAndOrder) {
  WriteFile(CompanyFile(), "# Company policy\n\nB = int 2\n# why A\nA = string \"a\"\n");
  struct Step {
    std::vector<std::string> args;
    std::string file;
  };
  const Step steps[] = {
      {{"set", "A", "string", "x y", "z"}, "# Company policy\n\nB = int 2\n# why A\nA = string \"x y\" \"z\"\n"},
      {{"set", "B", "int", "-0x10", "--locked"},
       "# Company policy\n\nB = int -16 locked\n# why A\nA = string \"x y\" \"z\"\n"},
      {{"set", "C", "double", "1e-3"},
       "# Company policy\n\nB = int -16 locked\n# why A\nA = string \"x y\" \"z\"\nC = double 0.001\n"},
      {{"unlock", "B"}, "# Company policy\n\nB = int -16\n# why A\nA = string \"x y\" \"z\"\nC = double 0.001\n"},
      {{"remove", "A"}, "# Company policy\n\nB = int -16\n# why A\nC = double 0.001\n"},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args{"admin", "--dir", company.path()};
    args.insert(args.end(), step.args.begin(), step.args.end());
    RunExpecting(0, args);
    EXPECT_EQ(step.file, ReadFile(CompanyFile())) << step.args[0] << " " << step.args[1];
  }
}

TEST_F(ToolTest, AdminCreatesTheFolderAndItsFile) {
  const std::string folder = scratch / "new/admin";
  RunExpecting(0, {"admin", "--dir", folder, "set", "SnapMode", "int", "0", "--locked"});
  EXPECT_EQ("SnapMode = int 0 locked\n", ReadFile(folder + "/Velmora.settings"));
}

// Unlocking or removing a key the file does not hold is refused and changes nothing.
TEST_F(ToolTest, AdminRefusesKeysTheFileDoesNotHold) {
  const std::string before = "# keep\nA = int 1 locked\n";
  WriteFile(CompanyFile(), before);
  for (const char* command : {"unlock", "remove"}) {
    ToolRun run = RunExpecting(1, {"admin", "--dir", company.path(), command, "Missing"});
    EXPECT_NE(std::string::npos, run.err.find("Missing")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(CompanyFile())) << run.err;
    EXPECT_EQ(before, ReadFile(CompanyFile()));
  }
}

}  // namespace
}  // namespace zel::test
