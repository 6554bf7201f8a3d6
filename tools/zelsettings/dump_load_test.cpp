// dump and load: the user's own values as a settings file, and back, merged like any save; a
// file with a bad line is refused whole, a locked key's value is kept shadowed by the lock.
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

TEST_F(ToolTest, DumpPrintsTheUsersOwnValuesAsASettingsFile) {
  WriteFile(CompanyFile(), "AxisLineVisuOption = short -3 locked\nTMSmoothingType = int 2\n");
  WriteFile(UserFile(),
            "# mine\nTMDeviation = double 0.01\nCustom = string \"a b\" \"\"\nAxisLineVisuOption = short 4\n");
  // Sorted, as the library writes; the value kept under the lock is the user's too. Nothing of
  // the admin layers, nor the defaults the application would fill in.
  EXPECT_EQ("# zel-settings 1\nAxisLineVisuOption = short 4\nCustom = string \"a b\" \"\"\nTMDeviation = double 0.01\n",
            RunExpecting(0, {"dump"}).out);
  WriteFile(UserFile(), "");
  EXPECT_EQ("# zel-settings 1\n", RunExpecting(0, {"dump"}).out);
}

// What one user dumps, another loads: their values become the other's, merged with what the
// other has; the same file can be loaded twice.
TEST_F(ToolTest, LoadSetsEveryValueOfTheFileAndKeepsTheOthers) {
  const std::string file = scratch / "clone.settings";
  WriteFile(file,
            "# zel-settings 1\nCustom = int 7 8\nTMDeviation = double 0.02\nWorkOnSupportHGraduation = int 010\n");
  WriteFile(UserFile(), "TMDeviation = double 0.5\nTMSmoothingType = int 3\n");
  for (int load = 0; load < 2; ++load) {
    ToolRun run = RunExpecting(0, {"load", file});
    EXPECT_EQ("loaded 3 values from " + file + " into " + UserFile() + "\n", run.out);
  }
  ExpectInApplication([](ZELHVLSettings& s) {
    EXPECT_EQ(0.02, s.GetTMDeviationValue());
    EXPECT_EQ(3, s.GetTMSmoothingType());
    EXPECT_EQ(10, s.GetWorkOnSupportHGraduation());
  });
  EXPECT_EQ((std::vector<std::string>{"7", "8"}), Lines(RunExpecting(0, {"get", "Custom"}).out));
}

TEST_F(ToolTest, DumpThenLoadCopiesAUsersSettings) {
  WriteFile(UserFile(),
            "UserSectionNameListSize = int 2\nUserSectionNameList = string \"x\" \"y\"\nSnapMode = int 0\n");
  const std::string file = scratch / "user.settings";
  WriteFile(file, RunExpecting(0, {"dump"}).out);
  const std::string dumped = *ReadFile(file);
  RunExpecting(0, {"reset"});
  RunExpecting(0, {"load", file});
  EXPECT_EQ(dumped, RunExpecting(0, {"dump"}).out);
}

TEST_F(ToolTest, LoadRefusesAFileWithABadLineWhole) {
  const std::string file = scratch / "bad.settings";
  WriteFile(file, "TMDeviation = double 0.02\nWorkOnSupport3DLabelList = string \"A\"\nbroken\n");
  const std::string before = "TMDeviation = double 0.5\n";
  WriteFile(UserFile(), before);
  ToolRun run = RunExpecting(1, {"load", file});
  EXPECT_NE(std::string::npos, run.err.find(file + ":2: WorkOnSupport3DLabelList holds 1 value")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find(file + ":3: ")) << run.err;
  EXPECT_EQ(before, ReadFile(UserFile()));
  EXPECT_EQ(1, Run({"load", scratch / "missing.settings"}).status);
}

// A locked key keeps the file's value in the user's layer, shadowed by the lock, as the library
// keeps every user value under a lock: reported, saved with the others, and the lock still decides.
TEST_F(ToolTest, LoadKeepsALockedKeysValueShadowed) {
  WriteFile(MandatoryFile(), "SnapMode = int 1 locked\n");
  const std::string file = scratch / "clone.settings";
  WriteFile(file, "SnapMode = int 0\nTMDeviation = double 0.02\n");
  ToolRun run = RunExpecting(0, {"load", file});
  EXPECT_NE(std::string::npos, run.err.find(file + ":1: SnapMode is locked by " + MandatoryFile() +
                                            ":1; its value is kept in the user's "
                                            "file, shadowed by the lock"))
      << run.err;
  EXPECT_EQ("loaded 2 values from " + file + " into " + UserFile() + " (1 shadowed by a lock)\n", run.out);
  EXPECT_EQ("# zel-settings 1\nSnapMode = int 0\nTMDeviation = double 0.02\n", ReadFile(UserFile()));
  ExpectInApplication([](ZELHVLSettings& s) {
    EXPECT_EQ(0.02, s.GetTMDeviationValue());
    EXPECT_EQ(1, s.IsWorkOnSupportSnapOn());
  });
}

}  // namespace
}  // namespace zel::test
