// Writes that go together (ZELSettingBatch): all of them or none, by the one rule every write
// follows; restores that keep a user's value under a lock; the rule asked as a question; the
// layer that decides a value; and a user file that is an admin file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "ZELSettingBatch.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;

class Batch : public ::testing::Test {
 protected:
  std::unique_ptr<ZELSettingRepository> Open(const std::string& adminText, const std::string& userFolder = "") {
    WriteFile(admin / "Velmora.settings", adminText);
    return std::unique_ptr<ZELSettingRepository>(zel::testing::OpenIsolatedRepository(
        "Velmora", (userFolder.empty() ? user.path() : userFolder).c_str(), admin.path().c_str()));
  }
  std::string UserEntry(ZELSettingRepository& r, const char* key) {
    ZELUnicodeString text;
    return r.DescribeEntry(key, ZELSettingRepository::ZEL_USER_LAYER, text) == 0 ? std::string(text) : "(none)";
  }
  TempDir user;
  TempDir admin;
  DiagnosticCapture diagnostics;
};

TEST_F(Batch, WritesAllOrNoneByTheRuleOfEveryWrite) {
  auto r = Open("Locked = int 1 locked\nOpen = int 5\n");
  ZELUnicodeString x("x");
  ZELUnicodeString* list[] = {&x};
  int two = 2;

  struct Case {
    const char* what;
    std::function<void(ZELSettingBatch&)> fill;
    long status;
    std::string message;  // a report that names why; "": none
  };
  const Case cases[] = {
      {"a locked key refuses the others",
       [&](ZELSettingBatch& b) {
         b.Add("Size", &two, 1);
         b.Add("Locked", list, 1);
       },
       4, "Locked is locked by " + admin / "Velmora.settings" + ":1; none of Size and Locked was changed"},
      {"a bad write refuses the good ones",
       [&](ZELSettingBatch& b) {
         b.Add("Size", &two, 1);
         b.Add("List", static_cast<const ZELUnicodeString* const*>(nullptr), 2);
       },
       2, "no values given"},
      {"an invalid key refuses the others",
       [&](ZELSettingBatch& b) {
         b.Add("Size", &two, 1);
         b.Add("../x", &two, 1);
       },
       2, "invalid key"},
      {"a locked key given its locked value: refused, nothing said",
       [&](ZELSettingBatch& b) {
         int one = 1;
         b.Add("Locked", &one, 1);
       },
       4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    diagnostics.Clear();
    ZELSettingBatch batch;
    c.fill(batch);
    EXPECT_EQ(c.status, r->WriteSettings(batch));
    EXPECT_EQ("(none)", UserEntry(*r, "Size"));
    EXPECT_EQ(0, r->HasUnsavedChanges());
    if (!c.message.empty())
      EXPECT_TRUE(diagnostics.Contains(c.message)) << testing::PrintToString(diagnostics.messages());
    else
      EXPECT_TRUE(diagnostics.messages().empty()) << testing::PrintToString(diagnostics.messages());
  }

  ZELSettingBatch batch;
  batch.Add("Size", &two, 1);
  batch.Add("List", list, 1);
  ASSERT_EQ(0, r->WriteSettings(batch));
  EXPECT_EQ("int 2", UserEntry(*r, "Size"));
  EXPECT_EQ("string \"x\"", UserEntry(*r, "List"));
}

// A restore keeps a locked key's value in the user's layer: the lock still decides, the value is
// saved, and it counts once the lock goes.
TEST_F(Batch, RestoreKeepsAValueUnderALockAndNamesIt) {
  auto r = Open("Locked = int 1 locked\n");
  int seven = 7, three = 3;
  ZELSettingBatch batch;
  batch.Add("Locked", &seven, 1);
  batch.Add("Free", &three, 1);
  std::vector<std::string> shadowed;
  ASSERT_EQ(0, r->RestoreUserValues(
                   batch,
                   [](const char* key, const char* file, int line, void* context) {
                     static_cast<std::vector<std::string>*>(context)->push_back(std::string(key) + " " + file + ":" +
                                                                                std::to_string(line));
                   },
                   &shadowed));
  EXPECT_EQ(std::vector<std::string>{"Locked " + admin / "Velmora.settings" + ":1"}, shadowed);
  int value = 0;
  ASSERT_EQ(0, r->ReadSetting("Locked", &value, 1));
  EXPECT_EQ(1, value);
  ASSERT_EQ(0, r->SaveRepository());
  EXPECT_EQ("# zel-settings 1\nFree = int 3\nLocked = int 7\n", ReadFile(user / "Velmora.settings"));

  WriteFile(admin / "Velmora.settings", "");
  r = Open("");
  ASSERT_EQ(0, r->ReadSetting("Locked", &value, 1));
  EXPECT_EQ(7, value);
}

TEST_F(Batch, TheRuleAskedAsAQuestionAndTheLayerThatDecides) {
  WriteFile(user / "Velmora.settings", "Mine = int 4\nLocked = int 9\n");
  auto r = Open("Locked = int 1 locked\nShared = int 2\n");
  ZELUnicodeString reason;
  EXPECT_EQ(4, r->CheckWrite("Locked", &reason));
  EXPECT_EQ("Locked is locked by " + admin / "Velmora.settings" + ":1", std::string(reason));
  EXPECT_EQ(0, r->CheckWrite("Shared", &reason));
  EXPECT_EQ(0, r->CheckWrite("NeverSeen", &reason));
  EXPECT_EQ(2, r->CheckWrite("bad key", &reason));

  // Where each value comes from: the lock's layer and line, the user's, the admin layer's, none.
  ZELUnicodeString a("a"), b("b");
  ZELUnicodeString* list[] = {&a, &b};
  ASSERT_EQ(0, r->WriteSetting("List", list, 2));
  struct Case {
    const char* key;
    long status;
    ZELSettingOrigin origin;
    int locked, layer, line;
    long count;
    std::string value;
  };
  const Case cases[] = {
      {"Locked", 0, ZELSettingOrigin_Admin, 1, 0, 1, 1, "int 1"},
      {"Mine", 0, ZELSettingOrigin_User, 0, ZELSettingRepository::ZEL_USER_LAYER, 1, 1, "int 4"},
      {"Shared", 0, ZELSettingOrigin_Admin, 0, 0, 2, 1, "int 2"},
      {"List", 0, ZELSettingOrigin_User, 0, ZELSettingRepository::ZEL_USER_LAYER, 0, 2, "string \"a\" \"b\""},
      {"NeverSeen", 1, ZELSettingOrigin_None, 0, ZELSettingRepository::ZEL_NO_LAYER, 0, 0, "(left)"},
      {"bad key", 2, ZELSettingOrigin_None, 0, ZELSettingRepository::ZEL_NO_LAYER, 0, 0, "(left)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ZELSettingProvenance provenance;
    provenance.line = 99;
    ZELUnicodeString value("(left)");
    EXPECT_EQ(c.status, r->GetProvenance(ZELSettingKey(c.key), &provenance, &value));
    EXPECT_EQ(c.origin, provenance.origin);
    EXPECT_EQ(c.locked, provenance.locked);
    EXPECT_EQ(c.layer, provenance.layer);
    EXPECT_EQ(c.line, provenance.line);
    EXPECT_EQ(c.count, provenance.count);
    EXPECT_EQ(c.value, std::string(value));
  }
}

// A user folder whose settings file is an admin layer's file (by its path, a link, or the same
// file) or that lies in the mandatory folder: not read as the user's, never written.
TEST_F(Batch, AUserFileThatIsAnAdminFileIsNeitherReadAsTheUsersNorWritten) {
  TempDir mandatory;
  const std::string lockdown = "A = int 1 locked\nB = int 2\n";
  WriteFile(mandatory / "Velmora.settings", lockdown);
  WriteFile(admin / "Velmora.settings", lockdown);
  TempDir links;
  ASSERT_EQ(0, symlink(admin.path().c_str(), (links / "admin").c_str()));
  std::filesystem::create_directories(links / "hard");
  ASSERT_EQ(0, link((admin / "Velmora.settings").c_str(), (links / "hard/Velmora.settings").c_str()));
  struct Case {
    const char* what;
    std::string userFolder;
    std::string file;   // the admin file it is, or that is in its folder
    std::string named;  // what the refusal names besides the user's file
  };
  const Case cases[] = {
      {"the admin folder", admin.path(), admin / "Velmora.settings", admin / "Velmora.settings"},
      {"a link to it", links / "admin", admin / "Velmora.settings", admin / "Velmora.settings"},
      {"a hard link to its file", links / "hard", admin / "Velmora.settings", admin / "Velmora.settings"},
      {"the mandatory folder", mandatory.path(), mandatory / "Velmora.settings",
       mandatory / "Velmora.settings of the mandatory layer"},
      {"below the mandatory folder", mandatory / "sub", mandatory / "Velmora.settings",
       "lies in the mandatory folder " + mandatory.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    diagnostics.Clear();
    std::unique_ptr<ZELSettingRepository> r(zel::testing::OpenIsolatedRepository(
        "Velmora", c.userFolder.c_str(), admin.path().c_str(), mandatory.path().c_str()));
    ASSERT_NE(nullptr, r);
    int value = 0;
    ASSERT_EQ(0, r->ReadSetting("A", &value, 1));  // the admin layers still apply
    EXPECT_EQ(1, value);
    EXPECT_EQ("(none)", UserEntry(*r, "B"));  // and the file is not the user's too
    int state = -1;
    ZELUnicodeString reason;
    ASSERT_EQ(0, r->DescribeLayer(ZELSettingRepository::ZEL_USER_LAYER, &state, &reason));
    EXPECT_EQ(ZELSettingRepository::LayerFileUnreadable, state);
    int three = 3;
    ASSERT_EQ(0, r->WriteSetting("B", &three, 1));
    EXPECT_NE(0, r->SaveRepository());
    EXPECT_TRUE(diagnostics.Contains("cannot save " + c.userFolder + "/Velmora.settings: ") &&
                diagnostics.Contains(c.named))
        << testing::PrintToString(diagnostics.messages());
    EXPECT_EQ(lockdown, ReadFile(c.file));
    EXPECT_FALSE(std::filesystem::exists(c.file + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(mandatory / "sub"));
  }
}

// A settings file the administrator left below the mandatory folder, where the user folder
// points (by its name, or through a link): no save ever writes it or anything beside it, whatever
// an open made of it.
TEST_F(Batch, AUserFileBelowTheMandatoryFolderIsNeverWritten) {
  TempDir mandatory;
  WriteFile(mandatory / "Velmora.settings", "A = int 1 locked\n");
  const std::string below = mandatory / "sub";
  std::filesystem::create_directories(below);
  const std::string text = "B = int 2\n";
  WriteFile(below + "/Velmora.settings", text);
  TempDir links;
  ASSERT_EQ(0, symlink(below.c_str(), (links / "sub").c_str()));
  for (const std::string& userFolder : {below, links / "sub"}) {
    SCOPED_TRACE(userFolder);
    diagnostics.Clear();
    std::unique_ptr<ZELSettingRepository> r(zel::testing::OpenIsolatedRepository(
        "Velmora", userFolder.c_str(), admin.path().c_str(), mandatory.path().c_str()));
    ASSERT_NE(nullptr, r);
    int value = 0;
    ASSERT_EQ(0, r->ReadSetting("A", &value, 1));
    EXPECT_EQ(1, value);
    int three = 3;
    ASSERT_EQ(0, r->WriteSetting("B", &three, 1));
    EXPECT_NE(0, r->SaveRepository());
    EXPECT_TRUE(diagnostics.Contains("lies in the mandatory folder " + mandatory.path()))
        << testing::PrintToString(diagnostics.messages());
    EXPECT_EQ(text, ReadFile(below + "/Velmora.settings"));
    EXPECT_FALSE(std::filesystem::exists(below + "/Velmora.settings.lock"));
  }
}

}  // namespace
