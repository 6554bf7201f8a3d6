// A lock on a list holds for what the application reads: the list getters give exactly the
// locked list, its length deciding the count, whatever any layer says of the size keys; and the
// setters that write several keys write all of them or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "settings_test_support.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using Strings = std::vector<std::string>;

// Turns a getter's result into plain strings that can be compared. A null list gives an empty
// vector whatever the count, and a null element shows as "<null>", so a hole in the list fails the
// comparison instead of being dereferenced.
Strings Texts(ZELUnicodeString** list, int count) {
  Strings out;
  for (int i = 0; list && i < count; ++i) out.push_back(list[i] ? std::string(*list[i]) : "<null>");
  return out;
}

// The caller owns what a list getter returns, both the strings and the array. The count must be
// the one that came back with the list; a null list is accepted.
void Delete(ZELUnicodeString** list, int count) {
  for (int i = 0; list && i < count; ++i) delete list[i];
  delete[] list;
}

// Owns the strings handed to a setter. The array from get() points into the vector, so it is valid
// only while this object lives, and the setter's caller must not delete its elements.
struct Strings2 {
  explicit Strings2(const Strings& texts) {
    for (const std::string& text : texts) owned.push_back(new ZELUnicodeString(text.c_str()));
  }
  ~Strings2() {
    for (ZELUnicodeString* s : owned) delete s;
  }
  ZELUnicodeString** get() { return owned.data(); }
  std::vector<ZELUnicodeString*> owned;
};

// The controller bound to a repository on folders the test fills first: an admin file and a
// user file.
class LockedLists : public ::testing::Test {
 protected:
  // Each call makes a new pair of folders (user1 and admin1, then user2 and admin2), so one case's
  // files can't reach the next. The counter is raised in the first name and only read in the
  // second, which keeps the pair on one number. An empty user text creates no user file at all,
  // while the admin file is written even when empty.
  void Open(const std::string& admin, const std::string& user) {
    const std::string userFolder = dir_ / ("user" + std::to_string(++generation_));
    const std::string adminFolder = dir_ / ("admin" + std::to_string(generation_));
    std::filesystem::create_directories(userFolder);
    std::filesystem::create_directories(adminFolder);
    zel::test::WriteFile(adminFolder + "/Velmora.settings", admin);
    if (!user.empty()) zel::test::WriteFile(userFolder + "/Velmora.settings", user);
    ZELSettingRepository* fresh =
        zel::testing::OpenIsolatedRepository("Velmora", userFolder.c_str(), adminFolder.c_str());
    ASSERT_NE(fresh, nullptr);
    // The controller moves to the new repository before the old one is deleted, so it is never
    // left pointing at a deleted object.
    ZELHVLSettingsTestAccess::SetRepository(fresh);
    delete repository_;
    repository_ = fresh;
    userFile_ = userFolder + "/Velmora.settings";
  }
  void TearDown() override {
    // Detached first for the same reason as in Open; the delete does nothing if no repository was
    // opened.
    ZELHVLSettingsTestAccess::SetRepository(nullptr);
    delete repository_;
  }
  ZELHVLSettings& Settings() { return *ZELHVLSettings::GetHVLSettings(); }

  zel::test::TempDir dir_;
  // Built from dir_, which must therefore stay declared above it.
  zel::test::ScopedEnv userEnv_{"ZEL_USER_SETTINGS_PATH", dir_ / "unused-user"};
  zel::test::ScopedEnv adminEnv_{"ZEL_ADMIN_SETTINGS_PATH", std::string()};
  ZELSettingRepository* repository_ = nullptr;
  std::string userFile_;
  int generation_ = 0;
};

struct NameListCase {
  const char* what;
  // Written with the placeholders SIZE and LIST, so one case serves both the admin and the user
  // list.
  std::string sizes;  // admin lines of the size key
  std::string user;   // the user file
  // What the count holds going into the getter; the result must not depend on it.
  int callerCount;
};

TEST_F(LockedLists, ALockedNameListGivesExactlyTheLockedList) {
  const NameListCase cases[] = {
      {"no size anywhere", "", "", 0},
      {"no size, the caller assumes one", "", "", 1},
      {"an unlocked admin size of 1", "SIZE = int 1\n", "", 0},
      {"an unlocked admin size of 5", "SIZE = int 5\n", "", 0},
      {"a locked size that disagrees", "SIZE = int 3 locked\n", "", 0},
      {"the user's own size", "", "SIZE = int 1\n", 0},
      {"the user's size and list", "SIZE = int 2\n", "SIZE = int 4\nLIST = string \"u\" \"v\" \"w\" \"x\"\n", 0},
      {"a size of 0", "SIZE = int 0\n", "", 7},
      {"a negative size", "", "SIZE = int -2\n", 0},
  };
  struct List {
    const char* size;
    const char* list;
    ZELUnicodeString** (ZELHVLSettings::*get)(int&);
  };
  const List lists[] = {
      {"AdminSectionNameListSize", "AdminSectionNameList", &ZELHVLSettings::GetAdminSectionNameList},
      {"UserSectionNameListSize", "UserSectionNameList", &ZELHVLSettings::GetUserSectionNameList},
  };
  // Replaces the placeholders with the list's real keys: "SIZE = int 1" becomes
  // "AdminSectionNameListSize = int 1". The search is case-sensitive and no key contains SIZE or
  // LIST in capitals, so the loop ends.
  auto named = [](std::string text, const List& list) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"SIZE", list.size}, {"LIST", list.list}})
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
  };
  for (const List& list : lists) {
    for (const NameListCase& c : cases) {
      SCOPED_TRACE(std::string(list.list) + ": " + c.what);
      // The locked list has two names in every case, so the expected count stays 2 while the sizes
      // around it say 0, 1, 3, 4, 5 or -2.
      Open(named("LIST = string \"secA\" \"secB\" locked\n" + c.sizes, list), named(c.user, list));
      int count = c.callerCount;
      ZELUnicodeString** names = std::invoke(list.get, Settings(), count);
      EXPECT_EQ(2, count);
      EXPECT_EQ((Strings{"secA", "secB"}), Texts(names, count));
      Delete(names, count);
    }
  }
  // A locked empty list reads as none, whatever the size says.
  Open("UserSectionNameList = string locked\nUserSectionNameListSize = int 3\n", "");
  // Starts at 5 so that the 0 expected below can only come from the getter.
  int count = 5;
  EXPECT_EQ(nullptr, Settings().GetUserSectionNameList(count));
  EXPECT_EQ(0, count);
}

TEST_F(LockedLists, LockedFavoritesGiveExactlyTheLockedLists) {
  struct Case {
    const char* what;
    std::string admin;
    std::string user;
    HRESULT status;
    Strings names, queries;
  };
  // In the third case the locked names have length 2 and the user has one query, so the queries
  // are filled up to "mine" and "". In the last, both lists are locked with lengths 2 and 1;
  // neither may be cut or filled, so the call fails with a count of 0.
  const Case cases[] = {
      {"both lists locked, no sizes",
       "SectionSearchFavoritesNames = string \"n1\" \"n2\" locked\n"
       "SectionSearchFavoritesQueries = string \"q1\" \"q2\" locked\n",
       "",
       S_OK,
       {"n1", "n2"},
       {"q1", "q2"}},
      {"both lists locked, the user's sizes disagree",
       "SectionSearchFavoritesNames = string \"n1\" locked\nSectionSearchFavoritesQueries = string \"q1\" locked\n",
       "SectionSearchFavoritesNamesSize = int 3\nSectionSearchFavoritesQueriesSize = int 2\n",
       S_OK,
       {"n1"},
       {"q1"}},
      {"the names locked: their length decides, the user's queries are read to it",
       "SectionSearchFavoritesNames = string \"n1\" \"n2\" locked\n",
       "SectionSearchFavoritesNamesSize = int 1\nSectionSearchFavoritesQueriesSize = int 1\n"
       "SectionSearchFavoritesQueries = string \"mine\"\n",
       S_OK,
       {"n1", "n2"},
       {"mine", ""}},
      {"locked lists of different lengths do not pair",
       "SectionSearchFavoritesNames = string \"n1\" \"n2\" locked\n"
       "SectionSearchFavoritesQueries = string \"q1\" locked\n",
       "",
       E_FAIL,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.admin, c.user);
    ZELUnicodeString** names = nullptr;
    ZELUnicodeString** queries = nullptr;
    int count = 0;
    EXPECT_EQ(c.status, Settings().GetSectionSearchFavorites(names, queries, count));
    EXPECT_EQ(static_cast<int>(c.names.size()), count);
    EXPECT_EQ(c.names, Texts(names, count));
    EXPECT_EQ(c.queries, Texts(queries, count));
    Delete(names, count);
    Delete(queries, count);
  }
}

// A setter that writes a list and its size writes both or neither: a lock on any of its keys
// refuses the whole write, and nothing is left pending.
TEST_F(LockedLists, SettersUnderALockWriteNothing) {
  struct Case {
    const char* what;
    std::string admin;
  };
  // One case locks the list and the other its size, since either lock alone must stop both writes.
  const Case cases[] = {
      {"the list locked", "AdminSectionNameList = string \"a\" locked\n"},
      {"the size locked", "AdminSectionNameListSize = int 1 locked\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.admin, "");
    Strings2 names({"x", "y"});
    Settings().SetAdminSectionNameList(names.get(), 2);
    EXPECT_EQ(0, repository_->HasUnsavedChanges());
    ZELUnicodeString value;
    // Both keys are looked up in the user layer, because the one that isn't locked could have been
    // written on its own.
    EXPECT_NE(0, repository_->DescribeEntry("AdminSectionNameListSize", ZELSettingRepository::ZEL_USER_LAYER, value));
    EXPECT_NE(0, repository_->DescribeEntry("AdminSectionNameList", ZELSettingRepository::ZEL_USER_LAYER, value));
  }

  // The favourites: four keys, one locked; the setter saves, and the file gets none of them.
  Open("SectionSearchFavoritesQueriesSize = int 0 locked\n", "");
  Strings2 names({"n"}), queries({"q"});
  // The setter returns S_OK although the lock refuses the write, so the status proves nothing and
  // the checks below look at the repository and the file.
  EXPECT_EQ(S_OK, Settings().SetSectionSearchFavorites(names.get(), queries.get(), 1));
  EXPECT_EQ(0, repository_->HasUnsavedChanges());
  // "Favorites" occurs in all four keys, so one search covers them. The file may also be missing,
  // as Open was given no user text.
  EXPECT_FALSE(std::filesystem::exists(userFile_) &&
               zel::test::ReadFile(userFile_).value_or("").find("Favorites") != std::string::npos);

  // Unlocked, all four go through.
  Open("", "");
  EXPECT_EQ(S_OK, Settings().SetSectionSearchFavorites(names.get(), queries.get(), 1));
  EXPECT_EQ(0, repository_->HasUnsavedChanges());
  // The whole file is compared, so an extra or missing key fails as well. Both sizes are 1, the
  // count passed to the setter.
  EXPECT_EQ(
      "# zel-settings 1\nSectionSearchFavoritesNames = string \"n\"\nSectionSearchFavoritesNamesSize = int 1\n"
      "SectionSearchFavoritesQueries = string \"q\"\nSectionSearchFavoritesQueriesSize = int 1\n",
      zel::test::ReadFile(userFile_));
}

}  // namespace
