/*
 * Runs the controller's section name list and favourites getters and setters against a bound
 * repository, checking both what they return and what they store. A test typically writes size and
 * list keys straight to the repository, calls the controller, then compares texts, counts and the
 * calls recorded in calls_. The fixture supplies repository_, settings_ and calls_, so a loop
 * whose cases need clean keys calls Bind before it stores anything. OwnedList frees what the
 * getters allocate. The allocation tests at the end fail one allocation per pass until a pass
 * meets no failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "bound_controller_fixture.h"
#include "stored_string_lists.h"
#include "zel_test_seams.h"

namespace {

using zel::settings::kMaxStoredListEntries;
using Strings = std::vector<std::string>;

// The caller's side of a string list: owns what a getter returned, or builds one for a setter.
class OwnedList {
 public:
  OwnedList() = default;
  // Takes ownership of the array and its strings. A null list must come with count 0, because the
  // destructor and texts() index the array up to count_.
  OwnedList(ZELUnicodeString** list, int count) : list_(list), count_(count) {}
  // Empty texts still allocate a zero-length array, so a setter under test receives a non-null
  // pointer with count 0.
  explicit OwnedList(const Strings& texts) : list_(new ZELUnicodeString*[texts.size()]), count_(int(texts.size())) {
    for (int i = 0; i < count_; ++i) list_[i] = new ZELUnicodeString(texts[i].c_str());
  }
  // A copy would hold the same pointers, and the second destructor would free them again.
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;
  ~OwnedList() {
    // Entries may be null after a failed string allocation; deleting a null pointer does nothing.
    for (int i = 0; i < count_; ++i) delete list_[i];
    delete[] list_;
  }
  ZELUnicodeString** get() const { return list_; }
  // The entries' texts; a null entry reads as "<null>".
  Strings texts() const {
    Strings out;
    for (int i = 0; i < count_; ++i) out.push_back(list_[i] ? std::string(*list_[i]) : "<null>");
    return out;
  }

 private:
  ZELUnicodeString** list_ = nullptr;
  int count_ = 0;
};

// Both section name lists run through the same cases; each case also fills the other list's
// keys with decoys, so a getter or setter that uses the wrong keys shows.
struct NameList {
  const char* name;
  const char* sizeKey;
  const char* listKey;
  // Member pointers let one test body serve both lists through std::invoke(list.get, settings_,
  // count).
  ZELUnicodeString** (ZELHVLSettings::*get)(int&);
  void (ZELHVLSettings::*set)(ZELUnicodeString**, int);
};
const NameList kNameLists[] = {
    {"admin", "AdminSectionNameListSize", "AdminSectionNameList", &ZELHVLSettings::GetAdminSectionNameList,
     &ZELHVLSettings::SetAdminSectionNameList},
    {"user", "UserSectionNameListSize", "UserSectionNameList", &ZELHVLSettings::GetUserSectionNameList,
     &ZELHVLSettings::SetUserSectionNameList},
};
// Compares addresses, so the argument must be a reference to an element of kNameLists. A copy of
// the admin entry would match nothing and get the admin entry back as its own other.
const NameList& Other(const NameList& list) { return &list == &kNameLists[0] ? kNameLists[1] : kNameLists[0]; }

// Sentinel() is the address of this variable: not null, and no getter can return it. An output
// that still equals it was left alone, which a null start value could not tell from an output set
// to null. It must not be freed or read through.
const ZELUnicodeString* kUntouched = reinterpret_cast<const ZELUnicodeString*>(0x5eed);
ZELUnicodeString** Sentinel() { return const_cast<ZELUnicodeString**>(&kUntouched); }

class SectionListsTest : public zel::test::BoundController {
 protected:
  // A failed ASSERT here leaves this helper but not the calling test, which goes on and reports
  // its own mismatches too.
  void StoreSize(const char* key, int size) { ASSERT_EQ(0, repository_->WriteSetting(key, &size, 1)); }
  void StoreStrings(const char* key, const Strings& texts) {
    OwnedList list(texts);
    ASSERT_EQ(0, repository_->WriteSetting(key, list.get(), long(texts.size())));
  }
  std::optional<int> StoredSize(const char* key) {
    // A failed read gives nullopt, which keeps a key that was never stored apart from a stored 0.
    int size = -12345;
    if (repository_->ReadSetting(key, &size, 1) != 0) return std::nullopt;
    return size;
  }
  Strings StoredStrings(const char* key, int count) {
    Strings texts(count);
    std::vector<ZELUnicodeString> strings(count);
    std::vector<ZELUnicodeString*> entries;
    // The entries point into strings, which already has its full size; growing it after this would
    // leave them dangling.
    for (auto& s : strings) entries.push_back(&s);
    // The result is ignored on purpose of comparison: strings that the read does not fill stay
    // empty and show up in the caller's check.
    repository_->ReadSetting(key, entries.data(), count);
    for (int i = 0; i < count; ++i) texts[i] = std::string(strings[i]);
    return texts;
  }
  void StoreDecoy(const NameList& list) {
    StoreSize(list.sizeKey, 1);
    StoreStrings(list.listKey, {"decoy"});
  }
};

struct NameListCase {
  const char* what;
  // With nullopt the key is not written at all, which differs from storing 0 or an empty list.
  std::optional<int> storedSize;
  std::optional<Strings> storedNames;
  // What count holds when the getter is called; it decides the length only when no size is stored.
  int callerCount;
  std::optional<Strings> expected;  // nullopt: the getter returns null with count 0
};

TEST_F(SectionListsTest, NameListGetterTakesItsLengthFromTheStoredSizeOrTheCaller) {
  // Two rows show the rule. With size 2 stored and a caller count of 7, the size replaces the 7
  // and two of the three names are read. With no stored size and a caller count of 2, the 2 stays
  // and again two names come back.
  const NameListCase cases[] = {
      {"stored size 0 gives no list", 0, Strings{"a"}, 5, std::nullopt},
      {"no stored size, caller 0", std::nullopt, Strings{"a", "b"}, 0, std::nullopt},
      {"no stored size: caller's count", std::nullopt, Strings{"a", "b", "c"}, 2, Strings{"a", "b"}},
      {"stored size wins over the caller", 2, Strings{"a", "b", "c"}, 7, Strings{"a", "b"}},
      {"fewer stored names than the size", 3, Strings{"a"}, 0, Strings{"a", "", ""}},
      {"size without a list", 2, std::nullopt, 0, Strings{"", ""}},
      {"texts come back exactly", 2, Strings{"\xc3\xa9 t\"q\"", "line\nnext\\"}, 0,
       Strings{"\xc3\xa9 t\"q\"", "line\nnext\\"}},
      {"negative stored size is empty", -4, Strings{"a"}, 3, std::nullopt},
      {"negative caller count is empty", std::nullopt, Strings{"a"}, -1, std::nullopt},
  };
  for (const NameList& list : kNameLists) {
    for (const NameListCase& c : cases) {
      SCOPED_TRACE(std::string(list.name) + ": " + c.what);
      // Binds anew for each case: a size left by an earlier case would defeat the rows that rely
      // on no stored size.
      Bind("");
      StoreDecoy(Other(list));
      if (c.storedSize) StoreSize(list.sizeKey, *c.storedSize);
      if (c.storedNames) StoreStrings(list.listKey, *c.storedNames);

      int count = c.callerCount;
      ZELUnicodeString** names = std::invoke(list.get, settings_, count);
      // Should a faulty getter return null with a nonzero count, passing 0 keeps the destructor
      // from indexing null, so the test fails on its checks instead of crashing.
      OwnedList got(names, names ? count : 0);
      if (!c.expected) {
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(count, 0);
      } else {
        ASSERT_NE(names, nullptr);
        EXPECT_EQ(count, int(c.expected->size()));
        EXPECT_EQ(got.texts(), *c.expected);
      }
    }
  }
}

TEST_F(SectionListsTest, HugeSizeIsBoundedAndKeepsTheStoredNames) {
  // A damaged file, or a caller assuming a huge size, must neither exhaust memory nor stall.
  struct Case {
    const char* what;
    std::optional<int> storedSize;
    int callerCount;
  };
  // 2000000000 still fits an int, so it arrives as a positive size. Unbounded, the pointer array
  // alone would take 16 GB with 8-byte pointers.
  const Case cases[] = {{"stored", 2000000000, 0}, {"assumed by the caller", std::nullopt, 2000000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bind("");
    if (c.storedSize) StoreSize("UserSectionNameListSize", *c.storedSize);
    StoreStrings("UserSectionNameList", {"first", "second"});

    int count = c.callerCount;
    ZELUnicodeString** names = settings_->GetUserSectionNameList(count);
    ASSERT_NE(names, nullptr);
    // The count is asserted, not just expected, because the checks below index texts at 0, 1 and
    // count - 1.
    ASSERT_EQ(count, kMaxStoredListEntries);
    OwnedList got(names, count);
    Strings texts = got.texts();
    EXPECT_EQ(texts[0], "first");
    EXPECT_EQ(texts[1], "second");
    EXPECT_EQ(texts[count - 1], "");
  }
}

TEST_F(SectionListsTest, NameListSetterStoresSizeAndNamesWithoutSavingOrCommitting) {
  for (const NameList& list : kNameLists) {
    for (const Strings& texts : {Strings{}, Strings{"one", "two \"2\""}}) {
      SCOPED_TRACE(std::string(list.name) + " with " + std::to_string(texts.size()) + " names");
      Bind("");
      StoreDecoy(Other(list));
      // Drops the decoy writes from the record, so that the comparison below sees the setter's
      // calls alone.
      calls_.Take();
      OwnedList given(texts);
      std::invoke(list.set, settings_, given.get(), int(texts.size()));

      const std::string n = std::to_string(texts.size());
      // The whole record is compared, so an extra Save or Commit would fail here. The size is
      // written before its list, and an empty list is still written, as S0.
      EXPECT_EQ(calls_.Take(), (std::vector<std::string>{"Write " + std::string(list.sizeKey) + " i1",
                                                         "Write " + std::string(list.listKey) + " S" + n}));
      EXPECT_EQ(StoredSize(list.sizeKey), int(texts.size()));
      EXPECT_EQ(StoredStrings(list.listKey, int(texts.size())), texts);
      EXPECT_EQ(StoredStrings(Other(list).listKey, 1), Strings{"decoy"});
      EXPECT_EQ(given.texts(), texts);  // the caller's list is left as it was
    }
  }
}

TEST_F(SectionListsTest, NameListRoundTripsThroughSetterAndGetter) {
  for (const NameList& list : kNameLists) {
    SCOPED_TRACE(list.name);
    // The empty middle name must survive as an entry of its own: the list comes back with three
    // texts, not two.
    const Strings texts{"Front", "", "Rear \xe2\x80\x94 left"};
    OwnedList given(texts);
    std::invoke(list.set, settings_, given.get(), 3);
    int count = 0;
    ZELUnicodeString** names = std::invoke(list.get, settings_, count);
    OwnedList got(names, count);
    EXPECT_EQ(got.texts(), texts);

    // A negative count refuses the setter's write whole (the repository refuses the list and
    // says so): neither the size nor the names change.
    zel::test::DiagnosticCapture refusal;
    // The size -1 and the list go into the same batch, so refusing the list must keep the -1 from
    // being stored as well.
    std::invoke(list.set, settings_, given.get(), -1);
    EXPECT_TRUE(refusal.Contains("negative count"));
    // Starting from 0 proves that the length comes from the stored size, which must still be 3.
    count = 0;
    ZELUnicodeString** kept = std::invoke(list.get, settings_, count);
    OwnedList again(kept, count);
    EXPECT_EQ(again.texts(), texts);
  }
}

struct FavoritesCase {
  const char* what;
  std::optional<int> namesSize, queriesSize;
  std::optional<Strings> names, queries;
  int callerCount;
  HRESULT result;
  std::optional<Strings> expectedNames, expectedQueries;  // nullopt: outputs untouched
  int expectedCount;
};

TEST_F(SectionListsTest, FavoritesGetterAcceptsOnlyEqualSizes) {
  // A names size that is not stored leaves the caller's count in place, while a queries size that
  // is not stored reads as 0. So without sizes, caller 0 compares 0 with 0 and succeeds, but
  // caller 2 compares 2 with 0 and fails. A queries size of 2 alone matches caller 2. Sizes of -1
  // are equal, pass the comparison and are then bounded to an empty list.
  const FavoritesCase cases[] = {
      {"no sizes, caller 0", {}, {}, Strings{"n"}, Strings{"q"}, 0, S_OK, {}, {}, 0},
      {"no sizes, caller 2", {}, {}, Strings{"n"}, Strings{"q"}, 2, E_FAIL, {}, {}, 0},
      {"sizes 2 and 3", 2, 3, Strings{"n1", "n2"}, Strings{"q1", "q2", "q3"}, 2, E_FAIL, {}, {}, 0},
      {"names size alone", 2, {}, Strings{"n1", "n2"}, {}, 2, E_FAIL, {}, {}, 0},
      {"queries size alone matches the caller",
       {},
       2,
       Strings{"n1", "n2"},
       Strings{"q1", "q2"},
       2,
       S_OK,
       Strings{"n1", "n2"},
       Strings{"q1", "q2"},
       2},
      {"sizes 0", 0, 0, Strings{"n"}, Strings{"q"}, 4, S_OK, {}, {}, 0},
      {"negative sizes are empty", -1, -1, Strings{"n"}, Strings{"q"}, 4, S_OK, {}, {}, 0},
      {"pairs", 2, 2, Strings{"n1", "n2"}, Strings{"q1", "q2"}, 9, S_OK, Strings{"n1", "n2"}, Strings{"q1", "q2"}, 2},
      {"missing entries stay empty", 3, 3, Strings{"n1"}, {}, 0, S_OK, Strings{"n1", "", ""}, Strings{"", "", ""}, 3},
  };
  for (const FavoritesCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bind("");
    if (c.namesSize) StoreSize("SectionSearchFavoritesNamesSize", *c.namesSize);
    if (c.queriesSize) StoreSize("SectionSearchFavoritesQueriesSize", *c.queriesSize);
    if (c.names) StoreStrings("SectionSearchFavoritesNames", *c.names);
    if (c.queries) StoreStrings("SectionSearchFavoritesQueries", *c.queries);

    ZELUnicodeString** names = Sentinel();
    ZELUnicodeString** queries = Sentinel();
    int count = c.callerCount;
    EXPECT_EQ(settings_->GetSectionSearchFavorites(names, queries, count), c.result);
    EXPECT_EQ(count, c.expectedCount);
    // Leaves the case before OwnedList is built, since its destructor would try to free the
    // sentinels.
    if (!c.expectedNames) {
      EXPECT_EQ(names, Sentinel());
      EXPECT_EQ(queries, Sentinel());
      continue;
    }
    OwnedList gotNames(names, count), gotQueries(queries, count);
    EXPECT_EQ(gotNames.texts(), *c.expectedNames);
    EXPECT_EQ(gotQueries.texts(), *c.expectedQueries);
  }
}

TEST_F(SectionListsTest, FavoritesWithHugeEqualSizesAreBounded) {
  // The sizes are compared before they are bounded, so two equal huge sizes count as agreement and
  // give S_OK with a shortened list, not E_FAIL.
  StoreSize("SectionSearchFavoritesNamesSize", 2000000000);
  StoreSize("SectionSearchFavoritesQueriesSize", 2000000000);
  StoreStrings("SectionSearchFavoritesNames", {"n1"});
  StoreStrings("SectionSearchFavoritesQueries", {"q1"});
  ZELUnicodeString** names = nullptr;
  ZELUnicodeString** queries = nullptr;
  int count = 0;
  ASSERT_EQ(settings_->GetSectionSearchFavorites(names, queries, count), S_OK);
  ASSERT_EQ(count, kMaxStoredListEntries);
  OwnedList gotNames(names, count), gotQueries(queries, count);
  EXPECT_EQ(gotNames.texts()[0], "n1");
  EXPECT_EQ(gotQueries.texts()[0], "q1");
  EXPECT_EQ(gotQueries.texts()[count - 1], "");
}

TEST_F(SectionListsTest, FavoritesSetterWritesBothListsInOrderThenSavesWithoutCommitting) {
  for (const Strings& texts : {Strings{}, Strings{"Pipes", "Holes"}}) {
    const int n = int(texts.size());
    SCOPED_TRACE(std::to_string(n) + " favourites");
    Bind("");
    Strings queryTexts;
    for (const std::string& t : texts) queryTexts.push_back("name=" + t);
    OwnedList names(texts), queries(queryTexts);
    EXPECT_EQ(settings_->SetSectionSearchFavorites(names.get(), queries.get(), n), S_OK);

    const std::string sn = std::to_string(n);
    // Names come before queries, each size before its list, and one Save ends the record. With no
    // favourites the four writes and the Save still happen, which is how an earlier list is
    // cleared.
    EXPECT_EQ(calls_.Take(),
              (std::vector<std::string>{
                  "Write SectionSearchFavoritesNamesSize i1", "Write SectionSearchFavoritesNames S" + sn,
                  "Write SectionSearchFavoritesQueriesSize i1", "Write SectionSearchFavoritesQueries S" + sn, "Save"}));
    // Saved: a repository opened afresh on the same user folder reads them back.
    ZELSettingRepository* reread =
        zel::testing::OpenIsolatedRepository("Velmora", userFolder_.c_str(), adminFolder_.c_str());
    ASSERT_NE(reread, nullptr);
    // StoredSize and StoredStrings read through repository_, so the fresh repository takes its
    // place for the checks. The checks between the swaps use EXPECT, so a mismatch does not skip
    // the swap back; without that, the delete would destroy the fixture's repository.
    std::swap(reread, repository_);
    EXPECT_EQ(StoredSize("SectionSearchFavoritesNamesSize"), n);
    EXPECT_EQ(StoredSize("SectionSearchFavoritesQueriesSize"), n);
    EXPECT_EQ(StoredStrings("SectionSearchFavoritesNames", n), texts);
    EXPECT_EQ(StoredStrings("SectionSearchFavoritesQueries", n), queryTexts);
    std::swap(reread, repository_);
    delete reread;
  }
}

TEST_F(SectionListsTest, WithoutRepositoryGettersLeaveTheirOutputsAndSettersDoNothing) {
  OwnedList given(Strings{"a", "b"});
  ZELHVLSettingsTestAccess::SetRepository(nullptr);

  for (const NameList& list : kNameLists) {
    // A count of 5 must come back unchanged: with no repository the getter returns before it
    // touches count, unlike an empty list, which sets it to 0.
    int count = 5;
    EXPECT_EQ(std::invoke(list.get, settings_, count), nullptr) << list.name;
    EXPECT_EQ(count, 5) << list.name;
    std::invoke(list.set, settings_, given.get(), 2);
  }
  ZELUnicodeString** names = Sentinel();
  ZELUnicodeString** queries = Sentinel();
  int count = 5;
  EXPECT_EQ(settings_->GetSectionSearchFavorites(names, queries, count), S_OK);
  EXPECT_EQ(names, Sentinel());
  EXPECT_EQ(queries, Sentinel());
  EXPECT_EQ(count, 5);
  EXPECT_EQ(settings_->SetSectionSearchFavorites(given.get(), given.get(), 2), S_OK);

  // Gives the controller its repository back before the checks, so the fixture is whole again even
  // if one fails.
  ZELHVLSettingsTestAccess::SetRepository(repository_);
  EXPECT_EQ(calls_.Take(), std::vector<std::string>{});
  for (const char* key : {"AdminSectionNameListSize", "UserSectionNameListSize", "SectionSearchFavoritesNamesSize"})
    EXPECT_EQ(StoredSize(key), std::nullopt) << key;
}

// Allocation failures, the nth allocation at a time until the getter makes no nth allocation.
// The arrays are allocated first, then the strings; ASan reports anything leaked.
TEST_F(SectionListsTest, NameListGetterSurvivesEachFailedAllocation) {
  const Strings stored{"a", "b", "c"};
  StoreSize("AdminSectionNameListSize", 3);
  StoreStrings("AdminSectionNameList", stored);
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
    int count = 9;
    zel::testing::FailAllocation(nth);
    ZELUnicodeString** names = settings_->GetAdminSectionNameList(count);
    // If at least nth allocations were seen, the nth was reached and made to fail. Otherwise the
    // getter ran undisturbed, and this is the last pass.
    const bool failed = zel::testing::AllocationsSeen() >= nth;
    // Turned off before OwnedList and the checks run, so that no forced failure hits the test's
    // own work.
    zel::testing::FailAllocation(0);
    OwnedList got(names, names ? count : 0);
    if (!failed) {
      EXPECT_EQ(got.texts(), stored);
      // The first undisturbed pass has nth one above the number of allocations, so four
      // allocations mean at least 5 here.
      EXPECT_GT(nth, 4);  // the array and three strings were allocated
      break;
    }
    if (nth == 1) {  // the array
      EXPECT_EQ(names, nullptr);
      EXPECT_EQ(count, 0);
      continue;
    }
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(count, 3);
    Strings expected = stored;
    // Allocation 1 is the array, so allocation 2 is names[0] and allocation 4 is names[2]. A
    // failure beyond those must not cost any name, and the full list is expected.
    if (nth - 2 < 3) expected[nth - 2] = "<null>";  // that string is missing, the others are read
    EXPECT_EQ(got.texts(), expected);
  }
}

TEST_F(SectionListsTest, FavoritesGetterSurvivesEachFailedAllocation) {
  StoreSize("SectionSearchFavoritesNamesSize", 2);
  StoreSize("SectionSearchFavoritesQueriesSize", 2);
  StoreStrings("SectionSearchFavoritesNames", {"n0", "n1"});
  StoreStrings("SectionSearchFavoritesQueries", {"q0", "q1"});
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
    ZELUnicodeString** names = Sentinel();
    ZELUnicodeString** queries = Sentinel();
    int count = 0;
    zel::testing::FailAllocation(nth);
    HRESULT result = settings_->GetSectionSearchFavorites(names, queries, count);
    const bool failed = zel::testing::AllocationsSeen() >= nth;
    zel::testing::FailAllocation(0);
    // At nth 2 the names array already exists, so the getter has to free it and still leave both
    // outputs as they were.
    if (nth <= 2 && failed) {  // the names array, then the queries array
      EXPECT_EQ(result, E_FAIL);
      EXPECT_EQ(count, 0);
      EXPECT_EQ(names, Sentinel());
      EXPECT_EQ(queries, Sentinel());
      continue;
    }
    ASSERT_EQ(result, S_OK);
    ASSERT_EQ(count, 2);
    OwnedList gotNames(names, count), gotQueries(queries, count);
    // Strings go in pairs: names[0], queries[0], names[1], queries[1].
    Strings expected{"n0", "q0", "n1", "q1"};
    // Allocations 1 and 2 are the arrays, so 3 is names[0], 4 is queries[0], 5 is names[1] and 6
    // is queries[1]. One failed string leaves its partner and the other pair readable.
    if (failed && nth - 3 < 4) expected[nth - 3] = "<null>";
    Strings got{gotNames.texts()[0], gotQueries.texts()[0], gotNames.texts()[1], gotQueries.texts()[1]};
    EXPECT_EQ(got, expected);
    // The exit comes after the comparison, so the undisturbed pass is also checked for all four
    // texts.
    if (!failed) break;
  }
}

}  // namespace
