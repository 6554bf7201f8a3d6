// Where a key's value comes from is one answer, whoever asks: GetProvenance, the information
// record (GetInfo), the current value's entry (DescribeEntry) and a refresh's changes agree on the
// origin, the lock, the deciding layer and its line, and the value, in every state a key can be
// in: a lock of the mandatory layer or of another, a value under a lock, the user's value from the
// file or set here, a value written as the administrator's, an admin value, a default, none.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::TempDir;
using zel::test::WriteFile;

constexpr int kUser = ZELSettingRepository::ZEL_USER_LAYER;
constexpr int kNone = ZELSettingRepository::ZEL_NO_LAYER;

struct Expected {
  const char* key;
  ZELSettingOrigin origin;
  bool locked;
  int layer;  // 0 the mandatory layer, 1 the site's
  int line;
  const char* value;  // null: none
};

// Every answer of the repository for key, checked against each other and against what is expected.
void ExpectOneAnswer(ZELSettingRepository& r, const Expected& e, const std::string* paths) {
  SCOPED_TRACE(e.key);
  ZELSettingProvenance provenance;
  ZELUnicodeString value;
  EXPECT_EQ(e.value ? 0 : 1, r.GetProvenance(ZELSettingKey(e.key), &provenance, &value));
  EXPECT_EQ(e.origin, provenance.origin);
  EXPECT_EQ(e.locked ? 1 : 0, provenance.locked);
  EXPECT_EQ(e.layer, provenance.layer);
  EXPECT_EQ(e.line, provenance.line);
  if (e.value) {
    EXPECT_STREQ(e.value, value);
  }

  ZELUnicodeString current;
  int line = -1, locked = -1;
  EXPECT_EQ(e.value ? 0 : 1, r.DescribeEntry(e.key, ZELSettingRepository::ZEL_CURRENT_VALUE, current, &line, &locked));
  if (e.value) {
    EXPECT_STREQ(e.value, current);
    EXPECT_EQ(e.line, line);
    EXPECT_EQ(e.locked ? 1 : 0, locked);
  }

  ZELSettingInfo info;
  ASSERT_EQ(0, r.GetInfo(e.key, &info, 0));
  ZELSettingOrigin origin;
  char lock = '?';
  info.GetOrigin(origin);
  info.GetLock(lock);
  EXPECT_EQ(e.origin, origin);
  EXPECT_EQ(e.locked ? 'L' : 'V', lock);
  if (e.origin == ZELSettingOrigin_Admin) {  // the admin item is the entry that decides
    ZELUnicodeString file, adminValue;
    int adminLine = 0;
    ASSERT_EQ(0, info.GetAdminFile(file));
    ASSERT_EQ(0, info.GetAdminLine(adminLine));
    ASSERT_EQ(0, info.GetAdminValue(adminValue));
    EXPECT_EQ(paths[e.layer], std::string(file));
    EXPECT_EQ(e.line, adminLine);
    EXPECT_STREQ(e.value, adminValue);
  }
}

struct Seen {
  std::map<std::string, ZELSettingChange> changes;
  std::map<std::string, std::string> texts;  // value and file, which last only during the visit
};

void Collect(const ZELSettingChange& change, void* context) {
  auto& seen = *static_cast<Seen*>(context);
  seen.changes[change.key] = change;
  seen.texts[change.key] =
      std::string(change.value ? change.value : "(none)") + " @" + (change.file ? change.file : "(none)");
}

TEST(Provenance, EveryAnswerAboutWhereAValueComesFromIsTheSame) {
  TempDir mandatory, site, user;
  const std::string paths[] = {mandatory / "Velmora.settings", site / "Velmora.settings", user / "Velmora.settings"};
  std::unique_ptr<ZELSettingRepository> r(zel::testing::OpenIsolatedRepository(
      "Velmora", user.path().c_str(), site.path().c_str(), mandatory.path().c_str()));
  ASSERT_NE(nullptr, r);
  ASSERT_EQ(0, r->Refresh(nullptr, nullptr));  // the files as they are now (none): the changes come after

  WriteFile(paths[0], "Locked = int 1 locked\n");
  WriteFile(paths[1], "Site = int 2\nShadowed = int 3 locked\nFollowed = int 4\nLocked = int 9\n");
  WriteFile(paths[2], "Mine = int 6\nShadowed = int 7\nLocked = int 8\nFollowed = int 10\n");
  const Expected fromFiles[] = {
      {"Locked", ZELSettingOrigin_Admin, true, 0, 1, "int 1"},
      {"Site", ZELSettingOrigin_Admin, false, 1, 1, "int 2"},
      {"Shadowed", ZELSettingOrigin_Admin, true, 1, 2, "int 3"},
      {"Mine", ZELSettingOrigin_User, false, kUser, 1, "int 6"},
      {"Followed", ZELSettingOrigin_User, false, kUser, 4, "int 10"},
  };
  Seen seen;
  ASSERT_EQ(0, r->Refresh(&Collect, &seen));
  for (const Expected& e : fromFiles) {
    ExpectOneAnswer(*r, e, paths);
    ASSERT_TRUE(seen.changes.count(e.key)) << e.key;
    const ZELSettingChange& change = seen.changes[e.key];
    EXPECT_EQ(e.origin, change.origin) << e.key;
    EXPECT_EQ(e.locked ? 1 : 0, change.locked) << e.key;
    EXPECT_EQ(e.layer, change.layer) << e.key;
    EXPECT_EQ(e.line, change.line) << e.key;
    const std::string& file = e.layer == kUser ? paths[2] : paths[e.layer];
    EXPECT_EQ(std::string(e.value) + " @" + file, seen.texts[e.key]);
  }

  // States made in this process: a value written as the administrator's, a value set here, a
  // default, and a key no layer holds.
  int four = 4, eleven = 11, twelve = 12;
  ASSERT_EQ(0, r->WriteSetting("Followed", &four, 1));
  ASSERT_EQ(0, r->WriteSetting("Set", &eleven, 1));
  r->BeginDefaultValues();
  ASSERT_EQ(0, r->WriteSetting("Fallback", &twelve, 1));
  r->EndDefaultValues();
  const Expected madeHere[] = {
      {"Followed", ZELSettingOrigin_Admin, false, 1, 3, "int 4"},
      {"Set", ZELSettingOrigin_User, false, kUser, 0, "int 11"},
      {"Fallback", ZELSettingOrigin_Default, false, kNone, 0, "int 12"},
      {"Nothing", ZELSettingOrigin_None, false, kNone, 0, nullptr},
  };
  for (const Expected& e : madeHere) ExpectOneAnswer(*r, e, paths);
}

}  // namespace
