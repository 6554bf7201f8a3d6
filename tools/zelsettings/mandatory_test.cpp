// The mandatory layer: a lock there holds however the tool or the application is started, a
// lockdown that others can change is applied and reported, explain and list name the layer, and
// admin --mandatory edits it (and says so plainly without the rights). The installed tool has no
// way to move the folder.
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ZELSettingInfo.h"
#include "ZELUnicodeString.h"
#include "zel_build_config.h"
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

struct Launch {
  const char* name;
  std::optional<std::string> adminPath;  // ZEL_ADMIN_SETTINGS_PATH; nullopt: unset
  std::string company;                   // the company file's content when adminPath names it
};

void PrintTo(const Launch& s, std::ostream* out) { *out << s.name; }

class MandatoryLock : public ToolTest, public ::testing::WithParamInterface<Launch> {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    WriteFile(MandatoryFile(), "# lockdown\nSnapMode = int 0 locked\n");
    WriteFile(UserFile(), "SnapMode = int 1\n");
    if (!GetParam().company.empty()) WriteFile(CompanyFile(), GetParam().company);
  }
  std::string AdminPathOf(const Launch& s) const {
    std::string path = s.adminPath.value_or("");
    std::size_t at = path.find("COMPANY");
    return at == std::string::npos ? path : path.replace(at, 7, company.path());
  }
  RunOptions Options() const {
    RunOptions options;
    if (GetParam().adminPath)
      options.env = {{"ZEL_ADMIN_SETTINGS_PATH", AdminPathOf(GetParam())}};
    else
      options.unset = {"ZEL_ADMIN_SETTINGS_PATH"};
    return options;
  }
};

// Whatever ZEL_ADMIN_SETTINGS_PATH says, the mandatory value is read, locked, and a write is refused.
TEST_P(MandatoryLock, HoldsHoweverTheToolIsStarted) {
  const std::string place = MandatoryFile() + ":2";
  ToolRun get = Run({"get", "SnapMode"}, Options());
  EXPECT_EQ(0, get.status) << get.err;
  EXPECT_EQ("0\n", get.out);

  ToolRun set = Run({"set", "SnapMode", "1"}, Options());
  EXPECT_EQ(1, set.status);
  EXPECT_NE(std::string::npos, set.err.find("SnapMode is locked by " + place)) << set.err;
  EXPECT_EQ("SnapMode = int 1\n", ReadFile(UserFile()));  // the user's own value is kept, and no more

  ToolRun explain = Run({"explain", "SnapMode"}, Options());
  EXPECT_EQ(0, explain.status) << explain.err;
  std::vector<std::string> lines = Lines(explain.out);
  ASSERT_LT(1u, lines.size()) << explain.out;
  EXPECT_TRUE(lines[1].starts_with("  mandatory  " + place + " ") && lines[1].ends_with(" int 0 locked")) << lines[1];
  EXPECT_NE(std::string::npos, explain.out.find("wins: lock: locked by " + place + " (the mandatory layer)"))
      << explain.out;

  ToolRun list = Run({"list", "--json"}, Options());
  ASSERT_EQ(0, list.status) << list.err;
  const nlohmann::json document = nlohmann::json::parse(list.out);
  for (const auto& record : document.at("settings")) {
    if (record.at("key") != "SnapMode") continue;
    EXPECT_EQ("mandatory", record.at("origin"));
    EXPECT_EQ(MandatoryFile(), record.at("file"));
    EXPECT_EQ(2, record.at("line"));
    EXPECT_EQ(true, record.at("locked"));
  }
}

// The application itself, started the same ways.
TEST_P(MandatoryLock, HoldsHoweverTheApplicationIsStarted) {
  const std::string mandatoryFile = MandatoryFile();
  ExpectInApplication(
      [&](ZELHVLSettings& settings) {
        EXPECT_EQ(0, settings.IsWorkOnSupportSnapOn());
        ZELSettingInfo info;
        ASSERT_EQ(S_OK, settings.GetInfoKRTSetting("SnapMode", &info));
        char lock = 'V';
        info.GetLock(lock);
        EXPECT_EQ('L', lock);
        ZELUnicodeString file;
        ASSERT_EQ(0, info.GetAdminFile(file));
        EXPECT_EQ(mandatoryFile, file.ConvertToChar());
        settings.SetWorkOnSupportSnap(1, 0);
        EXPECT_EQ(0, settings.IsWorkOnSupportSnapOn());
      },
      {{"ZEL_ADMIN_SETTINGS_PATH",
        GetParam().adminPath ? std::optional<std::string>(AdminPathOf(GetParam())) : std::nullopt}});
}

INSTANTIATE_TEST_SUITE_P(
    Starts, MandatoryLock,
    ::testing::Values(Launch{"AdminPathUnset", std::nullopt, ""}, Launch{"AdminPathEmpty", "", ""},
                      Launch{"AdminPathElsewhere", "/nonexistent/zel/elsewhere", ""},
                      Launch{"AdminPathNamingAFolderThatUnlocksTheKey", "COMPANY", "SnapMode = int 1\n"},
                      Launch{"AdminPathNamingAFolderThatLocksItOtherwise", "COMPANY", "SnapMode = int 1 locked\n"}),
    [](const ::testing::TestParamInfo<Launch>& test) { return std::string(test.param.name); });

// A mandatory file everyone can write is applied all the same (the lock must hold), reported once
// by the library, by check every time, and noted by explain.
TEST_F(ToolTest, AWorldWritableMandatoryFileIsAppliedAndReported) {
  WriteFile(MandatoryFile(), "SnapMode = int 0 locked\n");
  ASSERT_EQ(0, chmod(MandatoryFile().c_str(), 0666));
  ToolRun get = RunExpecting(0, {"get", "SnapMode"});
  EXPECT_EQ("0\n", get.out);
  const std::string report = "the mandatory settings " + MandatoryFile() + " are applied, but the lockdown is not safe";
  std::size_t first = get.err.find(report);
  ASSERT_NE(std::string::npos, first) << get.err;
  EXPECT_EQ(std::string::npos, get.err.find(report, first + 1)) << "reported more than once:\n" << get.err;
  EXPECT_NE(std::string::npos, get.err.find(MandatoryFile() + " is writable by everyone")) << get.err;

  for (int run = 0; run < 2; ++run) {
    ToolRun check = RunExpecting(1, {"check"});
    EXPECT_NE(std::string::npos, check.out.find(MandatoryFile() + ": the lockdown is not safe: " + MandatoryFile() +
                                                " is writable by everyone"))
        << check.out;
  }
  ToolRun explain = RunExpecting(0, {"explain", "SnapMode"});
  EXPECT_NE(std::string::npos,
            explain.out.find("note: " + MandatoryFile() + " is applied, but the lockdown is not safe"))
      << explain.out;
}

TEST_F(ToolTest, AdminEditsTheMandatoryFile) {
  ToolRun set = RunExpecting(0, {"admin", "--mandatory", "set", "SnapMode", "int", "0", "--locked"});
  EXPECT_EQ(MandatoryFile() + ":1: SnapMode = int 0 locked (now locked)\n", set.out);
  EXPECT_EQ("SnapMode = int 0 locked\n", ReadFile(MandatoryFile()));
  ExpectInApplication([](ZELHVLSettings& s) { EXPECT_EQ(0, s.IsWorkOnSupportSnapOn()); });
  RunExpecting(0, {"admin", "--mandatory", "remove", "SnapMode"});
  EXPECT_EQ("", ReadFile(MandatoryFile()));
}

// Without the right to write the mandatory folder, the edit fails and says why.
TEST_F(ToolTest, AdminOfTheMandatoryFileWithoutTheRightsFailsClearly) {
  WriteFile(MandatoryFile(), "SnapMode = int 0 locked\n");
  ASSERT_EQ(0, chmod(mandatory.path().c_str(), 0555));
  ASSERT_EQ(0, chmod(scratch.path().c_str(), 0777));  // where the child writes its output
  RunOptions options;
  if (geteuid() == 0) options.as = std::make_pair(uid_t{65534}, gid_t{65534});  // root may write anything
  ToolRun run = Run({"admin", "--mandatory", "set", "SnapMode", "int", "1"}, options);
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("cannot edit the mandatory settings " + MandatoryFile())) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("Permission denied")) << run.err;
  EXPECT_EQ("SnapMode = int 0 locked\n", ReadFile(MandatoryFile()));
}

// The installed tool has no option and reads no variable that moves the mandatory folder: it is
// the one fixed when the library was built.
TEST_F(ToolTest, TheInstalledToolCannotMoveTheMandatoryFolder) {
  RunOptions installed;
  installed.installed = true;
  installed.env = {{"ZEL_MANDATORY_SETTINGS_DIR", mandatory.path()}, {"ZEL_ADMIN_SETTINGS_PATH", ""}};
  ToolRun list = Run({"list", "--json"}, installed);
  ASSERT_EQ(0, list.status) << list.err;
  EXPECT_EQ(std::string(ZEL_MANDATORY_SETTINGS_DIR) + "/Velmora.settings",
            nlohmann::json::parse(list.out).at("mandatoryFile"));
  ToolRun seam = Run({"--test-mandatory-folder", mandatory.path(), "list"}, installed);
  EXPECT_EQ(2, seam.status) << seam.err;
}

}  // namespace
}  // namespace zel::test
