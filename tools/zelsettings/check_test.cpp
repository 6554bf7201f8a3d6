// check: every bad line of every file, with its file and line, as the library would skip it
// or read it otherwise than written; the problems of the admin folders; status 1 when there is
// one, 0 for clean files. With --json, one record per file.
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "zel_build_config.h"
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
  WithoutDeclarations();  // its files hold keys of modules that declare none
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
  WithoutDeclarations();  // its files hold keys of modules that declare none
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
  WithoutDeclarations();  // its files hold keys of modules that declare none
  WriteFile(SiteFile(), "# no values yet\n");
  WriteFile(UserFile(), "TMDeviation = double 0.01\nCustom = string\n");
  ToolRun run = RunExpecting(0, {"check"});
  EXPECT_EQ(std::set<std::string>{}, Places(run.out)) << run.out;
}

TEST_F(ToolTest, CheckFailsOnAFileItCannotRead) {
  ToolRun run = RunExpecting(1, {"check", scratch / "missing.settings"});
  EXPECT_NE(std::string::npos, run.err.find(scratch / "missing.settings")) << run.err;
}

// Values of catalogue keys that the library reads otherwise than written: a fixed list of three
// with fewer or more values, a single value with none or several, a list size that disagrees
// with its list.
TEST_F(ToolTest, CheckReportsWrongLengthsOfCatalogueKeys) {
  WithoutDeclarations();  // its files hold keys of modules that declare none
  WriteFile(UserFile(),
            "WorkOnSupport3DLabelList = string \"A\"\n"                  // 1: reads as A Y Z
            "WorkOnSupport3DPrimarySpacings = double 1 2 3 4\n"          // 2: cut to three
            "TMDeviation = double\n"                                     // 3: no value: the default
            "SnapMode = int 0 1\n"                                       // 4: one is read
            "UserSectionNameListSize = int 3\n"                          // 5: three names read
            "UserSectionNameList = string \"a\" \"b\"\n"                 // 6
            "AdminSectionNameListSize = int 1\n"                         // 7: as its list says
            "AdminSectionNameList = string \"a\"\n"                      // 8
            "WorkOnSupport3DPrimarySpacings.Other = double 1 2 3 4\n");  // 9: not in the catalogue
  ToolRun run = RunExpecting(1, {"check"});
  std::set<std::string> expected;
  for (int line : {1, 2, 3, 4, 5}) expected.insert(UserFile() + ":" + std::to_string(line) + ":");
  EXPECT_EQ(expected, Places(run.out)) << run.out;
  EXPECT_NE(
      std::string::npos,
      run.out.find(UserFile() +
                   ":1: WorkOnSupport3DLabelList holds 1 value, but the library reads exactly 3: the missing ones "
                   "keep their defaults (\"X\" \"Y\" \"Z\")"))
      << run.out;
  EXPECT_NE(std::string::npos, run.out.find(UserFile() + ":2: WorkOnSupport3DPrimarySpacings holds 4 values, but the "
                                                         "library reads exactly 3: the rest are ignored"))
      << run.out;
}

// A list's size as the library reads it: a size written as a double that is a whole number is
// that number (the application reads that many names), in one file as across layers.
TEST_F(ToolTest, CheckReadsAListSizeWrittenAsADoubleAsTheLibraryDoes) {
  struct Case {
    const char* what;
    std::string company, user;
    std::string report;  // must appear in check's output; empty: check passes
  };
  const Case cases[] = {
      {"one file, agreeing", "", "AdminSectionNameListSize = double 2\nAdminSectionNameList = string \"a\" \"b\"\n",
       ""},
      {"one file, disagreeing", "", "AdminSectionNameListSize = double 3\nAdminSectionNameList = string \"a\" \"b\"\n",
       UserFile() + ":1: AdminSectionNameListSize = 3, but AdminSectionNameList holds 2 values"},
      {"two layers, agreeing", "UserSectionNameList = string \"a\" \"b\"\n", "UserSectionNameListSize = double 2\n",
       ""},
      {"two layers, disagreeing", "UserSectionNameList = string \"a\" \"b\"\n", "UserSectionNameListSize = double 1\n",
       "UserSectionNameListSize = 1, but UserSectionNameList holds 2 values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(CompanyFile(), c.company);
    WriteFile(UserFile(), c.user);
    ToolRun run = Run({"check"});
    EXPECT_EQ(c.report.empty() ? 0 : 1, run.status) << run.out << run.err;
    if (!c.report.empty()) {
      EXPECT_NE(std::string::npos, run.out.find(c.report)) << run.out;
    }
  }
}

// What keeps an admin layer from applying as meant: a folder named in ZEL_ADMIN_SETTINGS_PATH
// that does not exist or is relative, a file that everyone can change.
TEST_F(ToolTest, CheckReportsTheProblemsOfTheAdminFolders) {
  WithoutDeclarations();  // its files hold keys of modules that declare none
  WriteFile(CompanyFile(), "A = int 1\n");
  ASSERT_EQ(0, chmod(CompanyFile().c_str(), 0666));
  const std::string missing = scratch / "no-such-folder";
  ToolRun run = Run({"check"}, {{"ZEL_ADMIN_SETTINGS_PATH", company.path() + ":" + missing + ":relative/admin"}});
  EXPECT_EQ(1, run.status) << run.err;
  for (const std::string& problem :
       {missing + "/Velmora.settings: the admin folder " + missing + " does not exist",
        std::string("relative/admin/Velmora.settings: the admin folder relative/admin is relative"),
        CompanyFile() + ": others can change it: " + CompanyFile() + " is writable by everyone"})
    EXPECT_NE(std::string::npos, run.out.find(problem)) << problem << "\n" << run.out;
  // A mandatory folder or default admin folder that is not there is no problem: nothing was deployed.
  ASSERT_EQ(0, chmod(CompanyFile().c_str(), 0644));
  RunOptions defaults;
  defaults.unset = {"ZEL_ADMIN_SETTINGS_PATH"};
  if (access(ZEL_DEFAULT_ADMIN_SETTINGS_DIR, F_OK) != 0) {  // none deployed on this machine
    EXPECT_EQ(0, Run({"check"}, defaults).status);
  }
  RunExpecting(0, {"check"});
}

TEST_F(ToolTest, CheckJsonHasOneRecordPerFile) {
  WithoutDeclarations();  // its files hold keys of modules that declare none
  WriteFile(CompanyFile(), "A = int 1 locked\nB = int\n");
  WriteFile(UserFile(), "C = int 1\nbroken\n");
  ToolRun run = RunExpecting(1, {"check", "--json"});
  nlohmann::json document = nlohmann::json::parse(run.out);
  const nlohmann::json& files = document.at("files");
  ASSERT_EQ(4u, files.size());
  const char* layers[] = {"mandatory", "admin", "admin", "user"};
  const std::string paths[] = {MandatoryFile(), CompanyFile(), SiteFile(), UserFile()};
  const char* states[] = {"missing", "read", "missing", "read"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(paths[i], files[i].at("path"));
    EXPECT_EQ(layers[i], files[i].at("layer"));
    EXPECT_EQ(states[i], files[i].at("state"));
    EXPECT_EQ(nullptr, files[i].at("unsafe"));
  }
  EXPECT_EQ(nlohmann::json::array(), files[1].at("badLines"));
  ASSERT_EQ(1u, files[3].at("badLines").size());
  EXPECT_EQ(2, files[3].at("badLines")[0].at("line"));
  EXPECT_EQ(1, document.at("badLines"));
  // The same exit status as the text: 0 once the files are clean.
  WriteFile(UserFile(), "C = int 1\n");
  EXPECT_EQ(0, nlohmann::json::parse(RunExpecting(0, {"check", "--json"}).out).at("badLines"));
}

}  // namespace
}  // namespace zel::test
