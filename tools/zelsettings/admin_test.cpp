// admin: edits an admin file atomically, keeping its comments and the order of its lines; a
// lock set through the tool is a lock for the library, and unlock and remove undo it. set keeps
// a lock unless told, every line of a key set twice is handled or the edit is refused, links
// are never followed, and modes do not depend on the umask or on who edited first.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

// Lines ending as in text, with end in place of each '\n'.
std::string Ended(std::string text, const std::string& end) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + end.size()))
    text.replace(at, 1, end);
  return text;
}

// Each step edits the file in place; everything else, comments and blank lines included, stays,
// and so do the ends of its lines: a file written with CR LF ends gets them on the lines an edit
// writes too.
TEST_F(ToolTest, AdminEditsKeepCommentsOrderAndLineEnds) {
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
  for (const std::string end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : "CR LF");
    WriteFile(CompanyFile(), Ended("# Company policy\n\nB = int 2\n# why A\nA = string \"a\"\n", end));
    for (const Step& step : steps) {
      std::vector<std::string> args{"admin", "--dir", company.path()};
      args.insert(args.end(), step.args.begin(), step.args.end());
      RunExpecting(0, args);
      EXPECT_EQ(Ended(step.file, end), ReadFile(CompanyFile())) << step.args[0] << " " << step.args[1];
    }
    // A last line without its end gets the file's, before the line set after it.
    WriteFile(CompanyFile(), Ended("A = int 1\n", end) + "B = int 2");
    RunExpecting(0, {"admin", "--dir", company.path(), "set", "C", "int", "3"});
    EXPECT_EQ(Ended("A = int 1\nB = int 2\nC = int 3\n", end), ReadFile(CompanyFile()));
  }
}

TEST_F(ToolTest, AdminCreatesTheFolderAndItsFile) {
  const std::string folder = scratch / "new/admin";
  RunExpecting(0, {"admin", "--dir", folder, "set", "SnapMode", "int", "0", "--locked"});
  EXPECT_EQ("SnapMode = int 0 locked\n", ReadFile(folder + "/Velmora.settings"));
}

// Unlocking or removing a key the file does not hold is refused and changes nothing; a bad line
// that names the key is pointed out, and a missing folder is not made.
TEST_F(ToolTest, AdminRefusesKeysTheFileDoesNotHold) {
  const std::string before = "# keep\nA = int 1 locked\nB = int 1 locked # why\n";
  WriteFile(CompanyFile(), before);
  const std::string absent = scratch / "absent";
  for (const char* command : {"unlock", "remove"}) {
    ToolRun run = RunExpecting(1, {"admin", "--dir", company.path(), command, "Missing"});
    EXPECT_NE(std::string::npos, run.err.find("Missing is not set in " + CompanyFile())) << run.err;
    run = RunExpecting(1, {"admin", "--dir", company.path(), command, "B"});
    EXPECT_NE(std::string::npos, run.err.find("; line 3 names it but is skipped (text after 'locked')")) << run.err;
    EXPECT_EQ(before, ReadFile(CompanyFile()));
    run = RunExpecting(1, {"admin", "--dir", absent, command, "A"});
    EXPECT_NE(std::string::npos, run.err.find("there is no such file")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(absent));
  }
}

struct LockCase {
  const char* name;
  std::string before;  // the company file
  std::vector<std::string> flags;
  std::string after;
  const char* said;  // what the tool says it did about the lock
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class AdminSetLock : public ToolTest, public ::testing::WithParamInterface<LockCase> {};

// Without --locked or --unlocked, set keeps the lock the key had, and says which it did.
TEST_P(AdminSetLock, KeepsOrChangesTheLockAsAskedAndSaysSo) {
  const LockCase& c = GetParam();
  WriteFile(CompanyFile(), c.before);
  std::vector<std::string> args{"admin", "--dir", company.path(), "set", "Neg2", "int", "8"};
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  ToolRun run = RunExpecting(0, args);
  EXPECT_EQ(c.after, ReadFile(CompanyFile()));
  EXPECT_EQ(CompanyFile() + ":2: " + Lines(c.after)[1] + " (" + c.said + ")\n", run.out);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, AdminSetLock,
    ::testing::Values(
        LockCase{"KeepsTheLock",
                 "# why\nNeg2 = int 7 locked\n",
                 {},
                 "# why\nNeg2 = int 8 locked\n",
                 "kept its lock; --unlocked drops it"},
        LockCase{"Unlocked",
                 "# why\nNeg2 = int 7 locked\n",
                 {"--unlocked"},
                 "# why\nNeg2 = int 8\n",
                 "its lock was dropped"},
        LockCase{"StaysUnlocked", "# why\nNeg2 = int 7\n", {}, "# why\nNeg2 = int 8\n", "not locked"},
        LockCase{"Locked", "# why\nNeg2 = int 7\n", {"--locked"}, "# why\nNeg2 = int 8 locked\n", "now locked"},
        LockCase{"StaysLocked",
                 "# why\nNeg2 = int 7 locked\n",
                 {"--locked"},
                 "# why\nNeg2 = int 8 locked\n",
                 "locked, as it was"}),
    [](const ::testing::TestParamInfo<LockCase>& test) { return std::string(test.param.name); });

TEST_F(ToolTest, AdminSetRefusesLockedAndUnlockedTogether) {
  WriteFile(CompanyFile(), "Neg2 = int 7 locked\n");
  RunExpecting(2, {"admin", "--dir", company.path(), "set", "Neg2", "int", "8", "--locked", "--unlocked"});
  EXPECT_EQ("Neg2 = int 7 locked\n", ReadFile(CompanyFile()));
}

// A key set on two lines: the library applies the first, so remove and unlock must act on
// every line, or the hidden one comes into force; set cannot tell which was meant.
TEST_F(ToolTest, AdminHandlesEveryLineOfAKeySetTwice) {
  const std::string twice = "SnapMode = int 0 locked\n# site\nSnapMode = int 1 locked\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string after;
    const char* says;
  };
  const Case cases[] = {
      {{"remove", "SnapMode"}, 0, "# site\n", "SnapMode removed (2 lines)"},
      {{"unlock", "SnapMode"}, 0, "SnapMode = int 0\n# site\nSnapMode = int 1\n", "SnapMode unlocked (2 lines)"},
      {{"set", "SnapMode", "int", "1"}, 1, twice, "SnapMode is set on lines 1 and 3 of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    WriteFile(CompanyFile(), twice);
    std::vector<std::string> args{"admin", "--dir", company.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = RunExpecting(c.status, args);
    EXPECT_EQ(c.after, ReadFile(CompanyFile()));
    EXPECT_NE(std::string::npos, (run.out + run.err).find(c.says)) << run.out << run.err;
    if (c.status != 0) continue;
    ExpectInApplication([](ZELHVLSettings& s) {  // no line of the key locks it any more
      ZELSettingInfo info;
      ASSERT_EQ(S_OK, s.GetInfoKRTSetting("SnapMode", &info));
      char lock = 'L';
      info.GetLock(lock);
      EXPECT_EQ('V', lock);
    });
  }
}

// A bad line of the key is a line of the key all the same: the library skips it, but whoever
// fixes it brings it into force. set beside it would leave the key on two lines, so it is
// refused, naming the bad line and why it is bad; the file stays as it was.
TEST_F(ToolTest, AdminSetRefusesAKeyThatStandsOnABadLine) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> named;  // ":LINE: (reason)" of each bad line the refusal names
  };
  const Case cases[] = {
      {"BadLineOnly", "# keep\nHVLKeepMode = int 1 locked # comment\n", {":2: (text after 'locked')"}},
      {"GoodAndBadLines", "HVLKeepMode = int 1\nA = int 1\nHVLKeepMode = int x\n", {":3: (bad number 'x')"}},
      {"TwoBadLines",
       "HVLKeepMode = int 1 locked # one\nHVLKeepMode = short 99999\n",
       {":1: (text after 'locked')", ":2: (value out of range for short: 99999)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(CompanyFile(), c.file);
    ToolRun run = RunExpecting(1, {"admin", "--dir", company.path(), "set", "HVLKeepMode", "int", "2"});
    for (std::string named : c.named) {
      named.insert(named.find('('), "HVLKeepMode stands on a bad line, which is skipped ");
      EXPECT_NE(std::string::npos, run.err.find(CompanyFile() + named)) << run.err;
    }
    EXPECT_EQ(c.file, ReadFile(CompanyFile()));
    EXPECT_EQ("", run.out);
  }
}

// A link in the admin folder in place of the file or of its lock is refused: root editing a
// folder that others can write must not replace the file the link points to.
TEST_F(ToolTest, AdminRefusesLinksInPlaceOfTheFileOrItsLock) {
  const std::string target = scratch / "target";
  for (const std::string& link : {CompanyFile(), CompanyFile() + ".lock"}) {
    SCOPED_TRACE(link);
    std::filesystem::remove(CompanyFile());
    std::filesystem::remove(CompanyFile() + ".lock");
    WriteFile(target, "precious\n");
    if (link != CompanyFile()) WriteFile(CompanyFile(), "A = int 1\n");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    ToolRun run = RunExpecting(1, {"admin", "--dir", company.path(), "set", "A", "int", "2"});
    EXPECT_NE(std::string::npos, run.err.find(link + " is a symbolic link")) << run.err;
    EXPECT_EQ("precious\n", ReadFile(target));
    EXPECT_FALSE(std::filesystem::exists(target + ".lock"));
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
  return info.st_mode & 07777;
}

// Every user reads what the administrator deployed, whatever the administrator's umask.
TEST_F(ToolTest, AdminFilesAndFoldersAreReadableByEveryoneWhateverTheUmask) {
  const std::string folder = scratch / "new/admin";
  RunOptions options;
  options.umask = 077;
  ToolRun run = Run({"admin", "--dir", folder, "set", "SnapMode", "int", "0", "--locked"}, options);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(0755u, ModeOf(scratch / "new"));
  EXPECT_EQ(0755u, ModeOf(folder));
  EXPECT_EQ(0644u, ModeOf(folder + "/Velmora.settings"));
}

// The lock file takes the settings file's group, and the group may take it when the group may
// rewrite the file (write it, or replace it in its folder).
TEST_F(ToolTest, TheLockFileIsSharedWithThoseWhoMayRewriteTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another group";
  struct Case {
    mode_t file, folder;
    mode_t lock;
  };
  const Case cases[] = {{0664, 0755, 0660}, {0644, 02775, 0660}, {0644, 0755, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(CompanyFile() + ".lock");
    WriteFile(CompanyFile(), "A = int 1\n");
    ASSERT_EQ(0, chown(CompanyFile().c_str(), 0, 65534));
    ASSERT_EQ(0, chmod(CompanyFile().c_str(), c.file));
    ASSERT_EQ(0, chmod(company.path().c_str(), c.folder));
    RunExpecting(0, {"admin", "--dir", company.path(), "set", "A", "int", "2"});
    struct stat lock;
    ASSERT_EQ(0, stat((CompanyFile() + ".lock").c_str(), &lock));
    EXPECT_EQ(c.lock, lock.st_mode & 07777);
    EXPECT_EQ(65534u, lock.st_gid);
  }
}

// Two administrators share a folder through their group: the second can edit after the first.
TEST_F(ToolTest, ASecondAdministratorOfASharedFolderCanEdit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two administrators";
  const gid_t group = 65534;
  ASSERT_EQ(0, chmod(scratch.path().c_str(), 0777));  // the second one's output, and the way to the folder
  ASSERT_EQ(0, chmod(company.path().c_str(), 0755));
  const std::string shared = company / "shared";
  ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
  ASSERT_EQ(0, chown(shared.c_str(), 0, group));
  ASSERT_EQ(0, chmod(shared.c_str(), 02775));
  RunExpecting(0, {"admin", "--dir", shared, "set", "A", "int", "1", "--locked"});
  RunOptions second;
  second.as = std::make_pair(uid_t{65533}, group);
  ToolRun run = Run({"admin", "--dir", shared, "set", "A", "int", "2"}, second);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("A = int 2 locked\n", ReadFile(shared + "/Velmora.settings"));
}

}  // namespace
}  // namespace zel::test
