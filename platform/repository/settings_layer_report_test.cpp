// What the repository tells of each layer's file for explain and check: read, missing or
// unreadable with the reason, the bad lines it skipped with the key each names, and admin files
// that others than their administrators can change; a mandatory file like that is still applied,
// and reported once per process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::TempDir;
using zel::test::WriteFile;
using Repo = std::unique_ptr<ZELSettingRepository>;

struct Skipped {
  int line;
  std::string key, reason;
  bool operator==(const Skipped&) const = default;
};

std::vector<Skipped> SkippedLines(ZELSettingRepository& repository, int layer) {
  std::vector<Skipped> lines;
  EXPECT_EQ(0, repository.ListSkippedLines(
                   layer,
                   [](int line, const char* key, const char* reason, void* context) {
                     static_cast<std::vector<Skipped>*>(context)->push_back({line, key, reason});
                   },
                   &lines));
  return lines;
}

TEST(LayerReport, SaysForEachLayerWhetherItsFileWasReadAndWhatItSkipped) {
  TempDir user, mandatory, company, site;
  WriteFile(mandatory / "Velmora.settings", "\xEF\xBB\xBFSnapMode = int 0 locked # policy\nGood = int 1\n");
  std::filesystem::create_directory(site / "Velmora.settings");  // a folder in place of the file
  WriteFile(user / "Velmora.settings", "A = int 1\n  A = int 2\n= int 3\nB = int 1 locked\n");
  Repo r(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(),
                                              (company.path() + ":" + site.path()).c_str(), mandatory.path().c_str()));
  ASSERT_NE(nullptr, r);
  ASSERT_EQ(3, r->GetAdminLayerCount());
  EXPECT_EQ(ZELSettingRepository::MandatoryAdminLayer, r->GetAdminLayerKind(0));
  EXPECT_EQ(ZELSettingRepository::NamedAdminLayer, r->GetAdminLayerKind(1));
  EXPECT_EQ(-1, r->GetAdminLayerKind(3));

  struct Expected {
    int layer;
    int state;
    const char* reason;
    std::vector<Skipped> skipped;
  };
  const Expected table[] = {
      {0, ZELSettingRepository::LayerFileRead, "", {{1, "SnapMode", "text after 'locked'"}}},
      {1, ZELSettingRepository::LayerFileMissing, "", {}},
      {2, ZELSettingRepository::LayerFileUnreadable, "Is a directory", {}},
      {ZELSettingRepository::ZEL_USER_LAYER,
       ZELSettingRepository::LayerFileRead,
       "",
       {{2, "A", "duplicate key 'A' (first at line 1)"},
        {3, "", "missing key before '='"},
        {4, "B", "'locked' is only allowed in admin files"}}},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.layer);
    int state = -1;
    ZELUnicodeString reason, unsafe;
    ASSERT_EQ(0, r->DescribeLayer(e.layer, &state, &reason, &unsafe));
    EXPECT_EQ(e.state, state);
    EXPECT_STREQ(e.reason, reason);
    std::vector<Skipped> skipped = SkippedLines(*r, e.layer);
    ASSERT_EQ(e.skipped.size(), skipped.size());
    for (std::size_t i = 0; i < skipped.size(); ++i) {
      EXPECT_EQ(e.skipped[i].line, skipped[i].line);
      EXPECT_EQ(e.skipped[i].key, skipped[i].key);
      EXPECT_NE(std::string::npos, skipped[i].reason.find(e.skipped[i].reason)) << skipped[i].reason;
    }
  }
  int state = 0;
  EXPECT_NE(0, r->DescribeLayer(7, &state));
  EXPECT_NE(0, r->ListSkippedLines(
                   7, [](int, const char*, const char*, void*) {}, nullptr));
}

// Files are read a piece at a time: a bad line past the first piece still names its key and
// has its own line number.
TEST(LayerReport, TellsTheKeyOfABadLineInALaterPieceOfTheFile) {
  TempDir user, company;
  std::string text;
  int lines = 0;
  while (text.size() < (3u << 20) / 2) {
    text += "# " + std::string(60, 'p') + "\n";
    ++lines;
  }
  text += "Early = int 1\nLate = int 2 locked\n";
  WriteFile(company / "Velmora.settings", text + "Late = int 3\n");
  WriteFile(user / "Velmora.settings", text);
  Repo r(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), company.path().c_str()));
  ASSERT_NE(nullptr, r);
  std::vector<Skipped> admin = SkippedLines(*r, 0);
  ASSERT_EQ(1u, admin.size());
  EXPECT_EQ(lines + 3, admin[0].line);
  EXPECT_EQ("Late", admin[0].key);
  std::vector<Skipped> mine = SkippedLines(*r, ZELSettingRepository::ZEL_USER_LAYER);
  ASSERT_EQ(1u, mine.size());
  EXPECT_EQ(lines + 2, mine[0].line);
  EXPECT_EQ("Late", mine[0].key);
}

struct Unsafe {
  const char* name;
  bool needsRoot;  // to give the file or folder away
  mode_t fileMode, folderMode;
  uid_t owner;         // of the file, -1: as created
  gid_t group;         // of the file, -1: as created
  const char* reason;  // "" when safe (only root can make it so)
};

void PrintTo(const Unsafe& u, std::ostream* out) { *out << u.name; }

class MandatoryPermissions : public ::testing::TestWithParam<Unsafe> {};

// Applied whatever the permissions (a lock must hold), reported once however often it is read.
TEST_P(MandatoryPermissions, AreJudgedAndAnUnsafeLockdownIsReportedOnce) {
  const Unsafe& u = GetParam();
  if ((u.needsRoot || !*u.reason) && geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  TempDir user, mandatory;
  const std::string file = mandatory / "Velmora.settings";
  WriteFile(file, "SnapMode = int 0 locked\n");
  ASSERT_EQ(0, chown(file.c_str(), u.owner, u.group));
  ASSERT_EQ(0, chmod(file.c_str(), u.fileMode));
  ASSERT_EQ(0, chmod(mandatory.path().c_str(), u.folderMode));
  DiagnosticCapture diagnostics;
  for (int open = 0; open < 2; ++open) {
    Repo r(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), "", mandatory.path().c_str()));
    ASSERT_NE(nullptr, r);
    int value = 1;
    EXPECT_EQ(0, r->ReadSetting("SnapMode", &value, 1));
    EXPECT_EQ(0, value);
    EXPECT_NE(0, r->WriteSetting("SnapMode", &value, 1));
    ZELUnicodeString unsafe;
    ASSERT_EQ(0, r->DescribeLayer(0, nullptr, nullptr, &unsafe));
    if (*u.reason)
      EXPECT_NE(std::string::npos, std::string(unsafe.ConvertToChar()).find(u.reason)) << unsafe.ConvertToChar();
    else
      EXPECT_STREQ("", unsafe);
  }
  int reports = 0;
  for (const std::string& message : diagnostics.messages())
    reports += message.find("the lockdown is not safe") != std::string::npos;
  EXPECT_EQ(*u.reason ? 1 : 0, reports);
}

const uid_t kKeep = static_cast<uid_t>(-1);
const gid_t kKeepGroup = static_cast<gid_t>(-1);

INSTANTIATE_TEST_SUITE_P(
    Cases, MandatoryPermissions,
    ::testing::Values(Unsafe{"Safe", true, 0644, 0755, 0, 0, ""},
                      Unsafe{"FileWritableByEveryone", false, 0666, 0755, kKeep, kKeepGroup, "is writable by everyone"},
                      Unsafe{"FolderWritableByEveryone", false, 0644, 0777, kKeep, kKeepGroup,
                             "is writable by everyone"},
                      Unsafe{"FileOfAnotherUser", true, 0644, 0755, 65534, 0, "is owned by"},
                      Unsafe{"FileWritableByAGroup", true, 0664, 0755, 0, 65534, "is writable by the group"}),
    [](const ::testing::TestParamInfo<Unsafe>& test) { return std::string(test.param.name); });

// An ordinary admin file that everyone can write is told to check, but not reported at load.
TEST(LayerReport, AnAdminFileEveryoneCanWriteIsToldButNotReported) {
  TempDir user, company;
  WriteFile(company / "Velmora.settings", "A = int 1\n");
  ASSERT_EQ(0, chmod((company / "Velmora.settings").c_str(), 0666));
  DiagnosticCapture diagnostics;
  Repo r(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), company.path().c_str()));
  ASSERT_NE(nullptr, r);
  ZELUnicodeString unsafe;
  ASSERT_EQ(0, r->DescribeLayer(0, nullptr, nullptr, &unsafe));
  EXPECT_EQ(company / "Velmora.settings is writable by everyone", std::string(unsafe.ConvertToChar()));
  EXPECT_TRUE(diagnostics.messages().empty());
}

}  // namespace
