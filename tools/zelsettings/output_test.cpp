// How the tool ends and what it says about itself: output that cannot be written is a failure,
// --version, and messages whose prefix the README and the manual page state.
#include <fstream>
#include <sstream>

#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

std::string Source(const std::string& path) {
  std::ifstream in(std::string(ZELSETTINGS_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A full disk under standard output: every command that prints fails, and says why.
TEST_F(ToolTest, OutputThatCannotBeWrittenExitsOne) {
  WriteFile(UserFile(), "TMDeviation = double 0.5\n");
  const std::vector<std::vector<std::string>> commands = {{"list"},
                                                          {"list", "--json"},
                                                          {"get", "TMDeviation"},
                                                          {"get", "--json", "TMDeviation"},
                                                          {"explain", "TMDeviation"},
                                                          {"switches"},
                                                          {"check"},
                                                          {"dump"},
                                                          {"--version"},
                                                          {"--help"}};
  RunOptions full;
  full.output = "/dev/full";
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
    ToolRun run = Run(command, full);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("zelsettings: cannot write the output: No space left on device"))
        << run.err;
  }
}

TEST_F(ToolTest, VersionIsTheProjectsVersion) {
  EXPECT_EQ(std::string("zelsettings ") + ZELSETTINGS_VERSION + "\n", RunExpecting(0, {"--version"}).out);
}

// The tool's own messages and the library's start "zelsettings: ", and the README and the manual
// page say so.
TEST_F(ToolTest, MessagesStartWithTheToolsNameAsDocumented) {
  WriteFile(UserFile(), "bad line\n");
  ToolRun run = RunExpecting(2, {"get", "NoSuchKey"});
  std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(2u, lines.size()) << run.err;  // the library's report of the bad line, the tool's refusal
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("zelsettings: ")) << line;
  const std::string readme = Source("../../README.md");
  const std::string reference = readme.substr(readme.find("## zelsettings reference"));
  EXPECT_NE(std::string::npos, reference.find("start `zelsettings: `")) << "README, zelsettings reference";
  EXPECT_NE(std::string::npos, Source("zelsettings.1").find("zelsettings: ")) << "manual page";
}

// The manual page has the sections people look for, and names every command.
TEST_F(ToolTest, TheManualPageCoversEveryCommand) {
  const std::string page = Source("zelsettings.1");
  for (const char* section :
       {".SH FILES", ".SH ENVIRONMENT", ".SH EXIT STATUS", ".SH EXAMPLES", ".SH SEE ALSO", ".B ZEL_SCHEMA_PATH"})
    EXPECT_NE(std::string::npos, page.find(section)) << section;
  for (const char* command : {"list", "get", "set", "reset", "describe", "explain", "switches", "check", "dump", "load",
                              "admin", "watch", "\\-\\-version"})
    EXPECT_TRUE(page.find(std::string(".BR ") + command + " ") != std::string::npos ||
                page.find(std::string(".B ") + command + "\n") != std::string::npos)
        << command;
}

}  // namespace
}  // namespace zel::test
