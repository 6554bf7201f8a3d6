// Locks that must hold at the seams between pieces: a list and its size key (admin set, set,
// load, check), a user folder that is an admin folder, and the user's values kept under a lock
// through dump, reset and load.
#include <dirent.h>

#include "ZELUnicodeString.h"
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

std::vector<std::string> Names(ZELUnicodeString** list, int count) {
  std::vector<std::string> out;
  for (int i = 0; list && i < count; ++i) out.push_back(list[i] ? std::string(*list[i]) : "<null>");
  for (int i = 0; list && i < count; ++i) delete list[i];
  delete[] list;
  return out;
}

// Every entry of a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.emplace_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

TEST_F(ToolTest, AdminSetOfAListLocksItsSizeBesideIt) {
  ToolRun run =
      RunExpecting(0, {"admin", "--mandatory", "set", "AdminSectionNameList", "string", "secA", "secB", "--locked"});
  EXPECT_TRUE(Has(run.out, "now locked")) << run.out;
  const std::string file = ReadFile(MandatoryFile()).value_or("");
  EXPECT_TRUE(Has(file, "AdminSectionNameList = string \"secA\" \"secB\" locked\n")) << file;
  EXPECT_TRUE(Has(file, "AdminSectionNameListSize = int 2 locked\n")) << file;
  ExpectInApplication([](ZELHVLSettings& s) {
    int count = 0;
    ZELUnicodeString** names = s.GetAdminSectionNameList(count);
    EXPECT_EQ((std::vector<std::string>{"secA", "secB"}), Names(names, count));
  });
  // Set again with another length: the size follows; unlocked: both lose the lock.
  RunExpecting(0, {"admin", "--mandatory", "set", "AdminSectionNameList", "string", "only"});
  EXPECT_TRUE(Has(ReadFile(MandatoryFile()).value_or(""), "AdminSectionNameListSize = int 1 locked\n"));
  RunExpecting(0, {"admin", "--mandatory", "unlock", "AdminSectionNameList"});
  EXPECT_FALSE(Has(ReadFile(MandatoryFile()).value_or(""), "locked")) << ReadFile(MandatoryFile()).value_or("");
  // The size alone is the list's to write, as for set; removing the list removes its size.
  ToolRun size = RunExpecting(2, {"admin", "--mandatory", "set", "AdminSectionNameListSize", "int", "4"});
  EXPECT_TRUE(Has(size.err, "kept by AdminSectionNameList")) << size.err;
  RunExpecting(0, {"admin", "--mandatory", "remove", "AdminSectionNameList"});
  EXPECT_FALSE(Has(ReadFile(MandatoryFile()).value_or(""), "AdminSectionNameList"));
}

// reset of one key of a pair resets the pair: no size is left without its list.
TEST_F(ToolTest, ResetOfAListResetsItsSize) {
  for (const char* key : {"UserSectionNameList", "UserSectionNameListSize"}) {
    SCOPED_TRACE(key);
    WriteFile(UserFile(),
              "UserSectionNameListSize = int 2\nUserSectionNameList = string \"x\" \"y\"\nSnapMode = int 0\n");
    RunExpecting(0, {"reset", key});
    EXPECT_EQ("# zel-settings 1\nSnapMode = int 0\n", ReadFile(UserFile()));
  }
}

// A locked list with an unlocked size beside it: no path of an ordinary user changes what the
// application reads, and load refuses what set refuses.
TEST_F(ToolTest, ALockedListHoldsAgainstSetAndLoadOfItsSize) {
  WriteFile(MandatoryFile(),
            "AdminSectionNameList = string \"secA\" \"secB\" locked\nAdminSectionNameListSize = int 2\n");
  auto readsTheLock = [this] {
    ExpectInApplication([](ZELHVLSettings& s) {
      int count = 5;
      ZELUnicodeString** names = s.GetAdminSectionNameList(count);
      EXPECT_EQ((std::vector<std::string>{"secA", "secB"}), Names(names, count));
    });
  };
  ToolRun set = RunExpecting(2, {"set", "AdminSectionNameListSize", "1"});
  EXPECT_TRUE(Has(set.err, "kept by AdminSectionNameList")) << set.err;
  const std::string file = scratch / "size.settings";
  for (const char* size : {"1", "5"}) {
    WriteFile(file, std::string("AdminSectionNameListSize = int ") + size + "\n");
    ToolRun load = RunExpecting(1, {"load", file});
    EXPECT_TRUE(Has(load.err, file + ":1: AdminSectionNameListSize is kept by AdminSectionNameList")) << load.err;
    EXPECT_FALSE(ReadFile(UserFile()).has_value());
    readsTheLock();
  }
  // A user file that says another size, written by hand, changes nothing either.
  WriteFile(UserFile(), "AdminSectionNameListSize = int 1\n");
  readsTheLock();
  ToolRun list = RunExpecting(1, {"set", "AdminSectionNameList", "x"});
  EXPECT_TRUE(Has(list.err, "AdminSectionNameList is locked by " + MandatoryFile() + ":1")) << list.err;
}

TEST_F(ToolTest, CheckComparesListSizesAcrossLayersAndReportsHalfLocks) {
  struct Case {
    const char* what;
    std::string mandatory, company, user;
    std::vector<std::string> reports;  // each must appear in check's output; none: it passes
  };
  const Case cases[] = {
      {"a locked list without its size",
       "AdminSectionNameList = string \"secA\" \"secB\" locked\n",
       "",
       "",
       {"AdminSectionNameList is locked but its size AdminSectionNameListSize is not"}},
      {"a locked list, its size locked with another value",
       "AdminSectionNameList = string \"a\" \"b\" locked\nAdminSectionNameListSize = int 1 locked\n",
       "",
       "",
       {"AdminSectionNameListSize = 1", "AdminSectionNameList holds 2 values"}},
      {"the size in one layer, the list in another",
       "",
       "UserSectionNameList = string \"a\" \"b\" \"c\"\n",
       "UserSectionNameListSize = int 1\n",
       {"UserSectionNameListSize = 1", "UserSectionNameList holds 3 values", "the application reads 1 name"}},
      {"favourites locked on one side only",
       "SectionSearchFavoritesNames = string \"n\" locked\nSectionSearchFavoritesNamesSize = int 1 locked\n",
       "",
       "",
       {"SectionSearchFavoritesNames is locked but SectionSearchFavoritesQueries is not"}},
      {"a whole locked pair that agrees",
       "AdminSectionNameList = string \"a\" \"b\" locked\nAdminSectionNameListSize = int 2 locked\n",
       "",
       "AdminSectionNameListSize = int 7\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(MandatoryFile(), c.mandatory);
    WriteFile(CompanyFile(), c.company);
    WriteFile(UserFile(), c.user);
    ToolRun run = Run({"check"});
    const std::string all = run.out + run.err;
    EXPECT_EQ(c.reports.empty() ? 0 : 1, run.status) << all;
    for (const std::string& report : c.reports) EXPECT_TRUE(Has(all, report)) << all;
  }
}

// A user folder that is an admin folder never gets its admin file written: not as root, not as
// the administrator of a shared folder; the file stays byte for byte, and nothing is put beside it.
TEST_F(ToolTest, AUserFolderThatIsAnAdminFolderIsNeverWritten) {
  const std::string lockdown = "# lockdown\nSnapMode = int 0 locked\nTMDeviation = double 0.5\n";
  struct Case {
    const char* what;
    std::string folder;
    std::string file;
    Variables env;
  };
  const Case cases[] = {
      {"the mandatory folder", mandatory.path(), MandatoryFile(), {{"ZEL_USER_SETTINGS_PATH", mandatory.path()}}},
      {"the mandatory folder, spelt with a trailing slash and a dot",
       mandatory.path(),
       MandatoryFile(),
       {{"ZEL_USER_SETTINGS_PATH", mandatory.path() + "/./"}}},
      {"a shared admin folder in both variables",
       company.path(),
       CompanyFile(),
       {{"ZEL_USER_SETTINGS_PATH", company.path()}, {"ZEL_ADMIN_SETTINGS_PATH", company.path()}}},
      {"a link to the shared admin folder",
       company.path(),
       CompanyFile(),
       {{"ZEL_USER_SETTINGS_PATH", scratch / "link"}, {"ZEL_ADMIN_SETTINGS_PATH", company.path()}}},
  };
  ASSERT_EQ(0, symlink(company.path().c_str(), (scratch / "link").c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(c.file, lockdown);
    const std::vector<std::string> before = FolderEntries(c.folder);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "GroupInputOption", "1"}, {"set", "TMDeviation", "0.25"}, {"reset"}}) {
      ToolRun run = Run(args, c.env);
      EXPECT_EQ(1, run.status) << run.err;
      EXPECT_TRUE(Has(run.err, c.file)) << run.err;
      EXPECT_TRUE(Has(run.err, "is the admin file") || Has(run.err, "lies in the mandatory folder")) << run.err;
      EXPECT_EQ(lockdown, ReadFile(c.file));
      EXPECT_EQ(before, FolderEntries(c.folder));
    }
    // Reads still work: the admin layer's values and locks apply.
    ToolRun get = Run({"get", "SnapMode"}, c.env);
    EXPECT_EQ(0, get.status) << get.err;
    EXPECT_EQ("0\n", get.out);
    ToolRun check = Run({"check"}, c.env);
    EXPECT_EQ(1, check.status);
    EXPECT_TRUE(Has(check.out + check.err, "is the admin file") || Has(check.out + check.err, "mandatory folder"))
        << check.out << check.err;
    EXPECT_FALSE(Has(check.out + check.err, c.file + ":2:")) << check.out;  // its lock is no bad line
    WriteFile(c.file, "");
  }
}

// The user's value under a lock survives the copy procedure: dump has it, reset drops it, load
// puts it back shadowed, and it counts again once the lock goes.
TEST_F(ToolTest, DumpResetLoadKeepsAValueShadowedByALock) {
  RunExpecting(0, {"set", "GroupInputOption", "7"});
  RunExpecting(0, {"admin", "--mandatory", "set", "GroupInputOption", "short", "2", "--locked"});
  const std::string file = scratch / "copy.settings";
  ToolRun dump = RunExpecting(0, {"dump"});
  EXPECT_TRUE(Has(dump.out, "GroupInputOption = short 7\n")) << dump.out;
  EXPECT_TRUE(Has(dump.err, "GroupInputOption") && Has(dump.err, "shadowed")) << dump.err;
  WriteFile(file, dump.out);
  RunExpecting(0, {"reset"});
  ToolRun load = RunExpecting(0, {"load", file});
  EXPECT_TRUE(Has(load.err, "GroupInputOption is locked by " + MandatoryFile() + ":1") && Has(load.err, "shadowed"))
      << load.err;
  EXPECT_TRUE(Has(ReadFile(UserFile()).value_or(""), "GroupInputOption = short 7\n"));
  ExpectInApplication([](ZELHVLSettings& s) { EXPECT_EQ(2, s.GetGroupInputOption()); });
  RunExpecting(0, {"admin", "--mandatory", "remove", "GroupInputOption"});
  ExpectInApplication([](ZELHVLSettings& s) { EXPECT_EQ(7, s.GetGroupInputOption()); });
}

}  // namespace
}  // namespace zel::test
