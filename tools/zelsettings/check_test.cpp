// check: every bad line of every file, with its file and line, as the library would skip it;
// status 1 when there is one, 0 for clean files.
#include <set>

#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

// The "file:line:" places that check reports.
std::set<std::string> Places(const std::string& out) {
  std::set<std::string> places;
  for (const std::string& line : Lines(out)) {
    std::size_t first = line.find(':');
    std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second != std::string::npos) places.insert(line.substr(0, second + 1));
  }
  return places;
}

TEST_F(ToolTest, CheckReportsEveryBadLineWithItsNumber) {
  const std::string file = scratch / "some.settings";
  WriteFile(file,
            "# zel-settings 1\n"                       // 1
            "Good = int 1\n"                           // 2
            "Unterminated = string \"abc\n"            // 3
            "\n"                                       // 4
            "NoType =\n"                               // 5
            "Odd = float 1\n"                          // 6
            "bad key = int 1\n"                        // 7
            "Good = int 2\n"                           // 8: set twice
            "Locked = int 1 locked\n"                  // 9: a user's file cannot lock
            "TMDeviation = string \"not a number\"\n"  // 10: the library reads a double
            "AxisLineVisuOption = short 40000\n"       // 11
            "Fine = string \"a\" \"b\"\n");            // 12
  ToolRun run = RunExpecting(1, {"check", file});
  std::set<std::string> expected;
  for (int line : {3, 5, 6, 7, 8, 9, 10, 11}) expected.insert(file + ":" + std::to_string(line) + ":");
  EXPECT_EQ(expected, Places(run.out)) << run.out;
  EXPECT_NE(std::string::npos, run.out.find(file + ":8: duplicate key 'Good' (first at line 2)")) << run.out;
}

TEST_F(ToolTest, CheckJudgesAdminFilesAsAdminFiles) {
  WriteFile(CompanyFile(), "A = int 1 locked\n");
  WriteFile(SiteFile(), "B = int 1 locked\nC = int\n");
  WriteFile(UserFile(), "D = int 1\nE = int 1 locked\n");
  ToolRun run = RunExpecting(1, {"check"});
  EXPECT_EQ((std::set<std::string>{UserFile() + ":2:"}), Places(run.out)) << run.out;
  // Named on the command line, an admin folder's file is still an admin file; --admin makes any file one.
  RunExpecting(0, {"check", CompanyFile()});
  RunExpecting(0, {"check", "--admin", UserFile()});
}

TEST_F(ToolTest, CheckPassesCleanFilesAndMissingLayers) {
  WriteFile(SiteFile(), "# no values yet\n");
  WriteFile(UserFile(), "TMDeviation = double 0.01\nCustom = string\n");
  ToolRun run = RunExpecting(0, {"check"});
  EXPECT_EQ(std::set<std::string>{}, Places(run.out)) << run.out;
}

TEST_F(ToolTest, CheckFailsOnAFileItCannotRead) {
  ToolRun run = RunExpecting(1, {"check", scratch / "missing.settings"});
  EXPECT_NE(std::string::npos, run.err.find(scratch / "missing.settings")) << run.err;
}

}  // namespace
}  // namespace zel::test
