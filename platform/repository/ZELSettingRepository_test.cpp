// The repository through its interface: typed reads and writes, layers and locks, the rollback
// point, information records, and values surviving a save and a reopen.
#include "ZELSettingRepository.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "ZELSettingInfo.h"
#include "ZELUnicodeString.h"
#include "zel_build_config.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;

// Each test gets its own temporary folders, and what Open returns belongs to the test. Several
// objects of the same name can therefore exist in one test, which the registry behind
// GetRepository would not give. Tests rely on this to read files back: they save through one
// object, then Open again and compare what the second one loads.
class Repository : public ::testing::Test {
 protected:
  // admin is a ':'-separated list of admin folders, most authoritative first, and an empty string
  // names none. The user's folder stays the same from call to call, so a second Open in one test
  // sees whatever the first object saved.
  std::unique_ptr<ZELSettingRepository> Open(const std::string& admin = "") {
    return std::unique_ptr<ZELSettingRepository>(
        zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), admin.c_str()));
  }
  std::string UserFile() const { return user / "Velmora.settings"; }
  // An admin folder holding Velmora.settings with the given text.
  std::string AdminFolder(const TempDir& dir, const std::string& text) {
    // The returned path names the folder and not the file, so calls can be joined with ":" to
    // build several layers. A test can also rewrite the file later and pass the same path to Open
    // again.
    WriteFile(dir / "Velmora.settings", text);
    return dir.path();
  }
  TempDir user;
  TempDir company;
  TempDir site;
  DiagnosticCapture diagnostics;
};

TEST_F(Repository, ReadsBackWhatWasWrittenForEveryType) {
  auto r = Open();
  // The values sit at the edges of each type: a conversion through a narrower type would spoil the
  // largest int, and a comparison with == would not tell -0.0 from 0.0.
  int ints[] = {1, -2, std::numeric_limits<int>::max()};
  short shorts[] = {-32768, 32767};
  double doubles[] = {0.001, -0.0, std::numeric_limits<double>::infinity()};
  ZELUnicodeString a("X"), b("quote\"back\\slash\nnew"), c("");
  ZELUnicodeString* strings[] = {&a, &b, &c};
  ASSERT_EQ(0, r->WriteSetting("I", ints, 3));
  ASSERT_EQ(0, r->WriteSetting("S", shorts, 2));
  ASSERT_EQ(0, r->WriteSetting("D", doubles, 3));
  ASSERT_EQ(0, r->WriteSetting("T", strings, 3));

  int i[3] = {};
  short s[2] = {};
  double d[3] = {};
  ZELUnicodeString x, y, z;
  ZELUnicodeString* out[] = {&x, &y, &z};
  EXPECT_EQ(0, r->ReadSetting("I", i, 3));
  EXPECT_EQ(0, r->ReadSetting("S", s, 2));
  EXPECT_EQ(0, r->ReadSetting("D", d, 3));
  EXPECT_EQ(0, r->ReadSetting("T", out, 3));
  EXPECT_EQ(0, std::memcmp(ints, i, sizeof i));
  EXPECT_EQ(0, std::memcmp(shorts, s, sizeof s));
  // Bit for bit, -0.0 included: comparing the representation is the point.
  EXPECT_EQ(0, std::memcmp(doubles, d, sizeof d));  // NOLINT(bugprone-suspicious-memory-comparison)
  EXPECT_STREQ("X", x);
  EXPECT_STREQ("quote\"back\\slash\nnew", y);
  EXPECT_STREQ("", z);
  EXPECT_EQ(out[0], &x);  // the caller's strings are filled, the entries unchanged
}

// A large file is read a piece at a time, and the room for its keys is reckoned from the first
// piece: whatever the later pieces hold against it (many more keys, far fewer, only comments at
// first), every key loads with its value, and a duplicate near the end names the line of the first.
TEST_F(Repository, EveryKeyOfALargeFileLoadsWhateverItsPiecesHoldAgainstTheFirst) {
  // A shape is two groups of keys, each with a count and a key length, after an optional run of
  // comment lines. The shapes differ in how well the first group foretells the second: 700 keys of
  // 100 characters before 30000 short ones, or 1000 comment lines, 70000 bytes, before any key at
  // all.
  struct Shape {
    const char* name;
    std::size_t firstKeys, firstKeyLength, restKeys, restKeyLength;
    std::size_t comments;  // lines of 70 bytes before the first key
  };
  for (const Shape& shape : std::vector<Shape>{{"long lines first, then many short ones", 700, 100, 30000, 4, 0},
                                               {"short lines first, then long ones", 5000, 4, 2000, 110, 0},
                                               {"comments first, then keys", 0, 0, 20000, 12, 1000},
                                               {"alike throughout", 4000, 20, 8000, 20, 0}}) {
    SCOPED_TRACE(shape.name);
    std::string text;
    for (std::size_t i = 0; i < shape.comments; ++i) text += "# " + std::string(67, 'c') + "\n";
    std::vector<std::string> keys;
    auto add = [&](std::size_t count, std::size_t length) {
      for (std::size_t i = 0; i < count; ++i) {
        // The key is its own index, padded on the left with 'k' to the wanted length: index 700 at
        // length 4 gives "k700". An index with more digits than the length is kept whole, so 10000
        // stays "10000". The digits at the end differ for each index, which keeps all keys of a
        // file distinct.
        std::string key = std::to_string(keys.size());
        key = std::string(length > key.size() ? length - key.size() : 0, 'k') + key;
        text += key + " = int " + std::to_string(keys.size()) + "\n";
        keys.push_back(key);
      }
    };
    add(shape.firstKeys, shape.firstKeyLength);
    add(shape.restKeys, shape.restKeyLength);
    const std::size_t firstLine = shape.comments + 1;
    text += keys.front() + " = int -1\n";
    WriteFile(UserFile(), text);
    diagnostics.Clear();
    auto r = Open();
    ASSERT_NE(nullptr, r);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // -2 is neither an index nor the -1 of the duplicate line, so a read that succeeds without
      // copying shows up. The first key must give 0, which proves that the earlier of its two
      // lines counts.
      int value = -2;
      ASSERT_EQ(0, r->ReadSetting(keys[i].c_str(), &value, 1)) << keys[i];
      ASSERT_EQ(static_cast<int>(i), value) << keys[i];
    }
    EXPECT_TRUE(diagnostics.Contains(":" + std::to_string(firstLine + keys.size()) + ": duplicate key '" +
                                     keys.front() + "' (first at line " + std::to_string(firstLine) + ")"))
        << testing::PrintToString(diagnostics.messages());
  }
}

TEST_F(Repository, CopiesUpToCountAndLeavesTheRest) {
  auto r = Open();
  int two[] = {7, 8};
  ASSERT_EQ(0, r->WriteSetting("K", two, 2));
  int values[4] = {-1, -1, -1, -1};
  EXPECT_EQ(0, r->ReadSetting("K", values, 4));
  EXPECT_EQ(7, values[0]);
  EXPECT_EQ(8, values[1]);
  EXPECT_EQ(-1, values[2]);  // no stored value: the default stays
  // Asking for fewer values than are stored is no error: the first count values are copied and the
  // rest are left out without a sign to the caller.
  int one = -1;
  EXPECT_EQ(0, r->ReadSetting("K", &one, 1));
  EXPECT_EQ(7, one);
  int untouched = 42;
  EXPECT_NE(0, r->ReadSetting("Missing", &untouched, 1));
  EXPECT_EQ(42, untouched);
  EXPECT_EQ(0, r->ReadSetting("K", &untouched, 0));  // the key has a value; nothing copied
  EXPECT_EQ(42, untouched);
}

TEST_F(Repository, ConvertsNumbersOnlyWhereExact) {
  auto r = Open();
  // These doubles hold whole numbers that an int can represent, so reading them as int succeeds.
  // 2.5 has no exact int and 70000 is above the 32767 a short can hold, so those reads must fail
  // and leave the caller's variable alone.
  double whole[] = {3.0, -4.0};
  double half = 2.5;
  int big = 70000;
  // The text looks like a number on purpose: strings are not parsed into numbers, nor numbers
  // formatted into strings, when the types differ.
  ZELUnicodeString text("1");
  ZELUnicodeString* texts[] = {&text};
  ASSERT_EQ(0, r->WriteSetting("Whole", whole, 2));
  ASSERT_EQ(0, r->WriteSetting("Half", &half, 1));
  ASSERT_EQ(0, r->WriteSetting("Big", &big, 1));
  ASSERT_EQ(0, r->WriteSetting("Text", texts, 1));

  int i[2] = {};
  EXPECT_EQ(0, r->ReadSetting("Whole", i, 2));
  EXPECT_EQ(3, i[0]);
  EXPECT_EQ(-4, i[1]);
  int kept = 9;
  EXPECT_NE(0, r->ReadSetting("Half", &kept, 1));
  EXPECT_EQ(9, kept);
  short s = 5;
  EXPECT_NE(0, r->ReadSetting("Big", &s, 1));
  EXPECT_EQ(5, s);
  double d = 0;
  EXPECT_EQ(0, r->ReadSetting("Big", &d, 1));
  EXPECT_EQ(70000.0, d);
  EXPECT_NE(0, r->ReadSetting("Text", &d, 1));
  ZELUnicodeString fromNumber("unchanged");
  ZELUnicodeString* fromNumbers[] = {&fromNumber};
  EXPECT_NE(0, r->ReadSetting("Big", fromNumbers, 1));
  EXPECT_STREQ("unchanged", fromNumber);
}

TEST_F(Repository, RefusesBadArgumentsAndStoresNothing) {
  auto r = Open();
  int v = 1;
  ZELUnicodeString a("a");
  // The null comes after a good entry, so a write that stored entries as it went would leave "a"
  // behind. The read of K further down shows that none of the refused writes stored anything.
  ZELUnicodeString* withNull[] = {&a, nullptr};
  EXPECT_NE(0, r->WriteSetting(nullptr, &v, 1));
  EXPECT_NE(0, r->WriteSetting("K", static_cast<int*>(nullptr), 1));
  EXPECT_NE(0, r->WriteSetting("K", &v, -1));
  EXPECT_NE(0, r->WriteSetting("bad key", &v, 1));
  EXPECT_NE(0, r->WriteSetting("../x", &v, 1));
  EXPECT_NE(0, r->WriteSetting("K", withNull, 2));
  int read = 0;
  EXPECT_NE(0, r->ReadSetting("K", &read, 1));
  EXPECT_NE(0, r->ReadSetting(nullptr, &read, 1));
  EXPECT_NE(0, r->ReadSetting("K", &read, -1));
  // A null array is refused only when count is above 0. With count 0 the key gets an empty list,
  // and reading it returns 0 because the key does hold a value, even though there is nothing to
  // copy.
  EXPECT_EQ(0, r->WriteSetting("Empty", static_cast<int*>(nullptr), 0));  // an empty list is a value
  EXPECT_EQ(0, r->ReadSetting("Empty", &read, 1));
  EXPECT_TRUE(diagnostics.Contains("invalid key"));
}

TEST_F(Repository, SavesSortedTextThatReopensToTheSameValues) {
  {
    auto r = Open();
    double nan = std::nan("");
    short negative = -3;
    ZELUnicodeString x("X"), y("Y"), z("Z");
    ZELUnicodeString* labels[] = {&x, &y, &z};
    ASSERT_EQ(0, r->WriteSetting("Zeta", &nan, 1));
    ASSERT_EQ(0, r->WriteSetting("AxisLineVisuOption", &negative, 1));
    ASSERT_EQ(0, r->WriteSetting("WorkOnSupport3DLabelList", labels, 3));
    ASSERT_EQ(0, r->WriteSetting("AdminSectionNameList", labels, 0));
    ASSERT_EQ(0, r->SaveRepository());
  }
  // The keys were written in another order, so this text also pins the sorting, which lets equal
  // settings give equal files. An empty list keeps its type word with nothing after it, not even a
  // space.
  EXPECT_EQ(
      "# zel-settings 1\n"
      "AdminSectionNameList = string\n"
      "AxisLineVisuOption = short -3\n"
      "WorkOnSupport3DLabelList = string \"X\" \"Y\" \"Z\"\n"
      "Zeta = double nan\n",
      ReadFile(UserFile()).value_or("<missing>"));
  auto again = Open();
  short s = 0;
  EXPECT_EQ(0, again->ReadSetting("AxisLineVisuOption", &s, 1));
  EXPECT_EQ(-3, s);
  double d = 0;
  EXPECT_EQ(0, again->ReadSetting("Zeta", &d, 1));
  EXPECT_TRUE(std::isnan(d));
  // The stored list is of strings and the read asks for short, yet it succeeds: an empty list has
  // no value that could fail to convert.
  EXPECT_EQ(0, again->ReadSetting("AdminSectionNameList", &s, 1));
}

TEST_F(Repository, ResolvesLayersInTheirOrder) {
  // The two folders are joined with the company's first, which makes it the more authoritative.
  // LockedBoth tests lock against lock, ValueBoth plain value against plain value, and LockedSite
  // a lock that stands only in the lower layer but must still beat the user's 8.
  std::string admin = AdminFolder(company,
                                  "LockedHere = int 1 locked\n"
                                  "LockedBoth = int 10 locked\n"
                                  "ValueBoth = int 100\n"
                                  "CompanyOnly = int 5\n") +
                      ":" +
                      AdminFolder(site,
                                  "LockedBoth = int 20 locked\n"
                                  "ValueBoth = int 200\n"
                                  "LockedSite = int 7 locked\n");
  WriteFile(UserFile(), "LockedHere = int 2\nValueBoth = int 300\nLockedSite = int 8\n");
  auto r = Open(admin);
  auto get = [&](const char* key) {
    // Readers leave the variable untouched when a key has no value, so -1 stands for "none" in the
    // checks below. The status is ignored for that reason.
    int v = -1;
    r->ReadSetting(key, &v, 1);
    return v;
  };
  EXPECT_EQ(1, get("LockedHere"));   // the lock beats the user's value
  EXPECT_EQ(10, get("LockedBoth"));  // the most authoritative lock wins
  EXPECT_EQ(300, get("ValueBoth"));  // the user's value beats unlocked admin values
  EXPECT_EQ(5, get("CompanyOnly"));
  EXPECT_EQ(7, get("LockedSite"));
  int five = 5;
  ASSERT_EQ(0, r->WriteSetting("Fresh", &five, 1));
  EXPECT_EQ(5, get("Fresh"));

  ZELSettingInfo info;
  char lock = 0;
  ZELUnicodeString file, value;
  int line = 0;
  ZELSettingOrigin origin;
  ASSERT_EQ(0, r->GetInfo("LockedBoth", &info, 0));
  info.GetLock(lock);
  info.GetOrigin(origin);
  ASSERT_EQ(0, info.GetAdminFile(file));
  ASSERT_EQ(0, info.GetAdminLine(line));
  ASSERT_EQ(0, info.GetAdminValue(value));
  EXPECT_EQ('L', lock);
  EXPECT_EQ(ZELSettingOrigin_Admin, origin);
  EXPECT_EQ(company / "Velmora.settings", std::string(file));
  EXPECT_EQ(2, line);
  EXPECT_STREQ("int 10", value);

  // The user's 300 decides this key, yet the record still tells what the administrators give.
  // Among unlocked admin values the last folder wins, so it is the site's 200 and not the
  // company's 100: the opposite direction from locks.
  ZELSettingInfo unlocked;
  ASSERT_EQ(0, r->GetInfo("ValueBoth", &unlocked, 0));
  unlocked.GetLock(lock);
  unlocked.GetOrigin(origin);
  unlocked.GetAdminFile(file);
  unlocked.GetAdminValue(value);
  EXPECT_EQ('V', lock);
  EXPECT_EQ(ZELSettingOrigin_User, origin);
  EXPECT_EQ(site / "Velmora.settings", std::string(file));  // the least authoritative value
  EXPECT_STREQ("int 200", value);

  // A valid key without a value is not a failure of GetInfo: the call returns 0 and the origin
  // says none. Only the getters for admin details then fail, as there is no admin entry to
  // describe.
  ZELSettingInfo none;
  ASSERT_EQ(0, r->GetInfo("NeverStored", &none, 0));
  none.GetLock(lock);
  none.GetOrigin(origin);
  EXPECT_EQ('V', lock);
  EXPECT_EQ(ZELSettingOrigin_None, origin);
  EXPECT_NE(0, none.GetAdminValue(value));
  EXPECT_NE(0, r->GetInfo("bad key", &none, 0));
  EXPECT_NE(0, r->GetInfo("K", nullptr, 0));
}

// Records are copied and moved by callers; their texts (a path is longer than a string holds in
// itself) must travel with them, and a copy whose memory fails must not pass for the admin's.
TEST_F(Repository, InformationRecordsCarryTheirTextsThroughCopiesAndMoves) {
  auto r = Open(AdminFolder(company, "Locked = string \"a value longer than fifteen bytes\" locked\n"));
  const std::string path = company / "Velmora.settings";
  // Every getter must succeed and every detail must match, so a record that lost one text while
  // keeping its line or lock does not pass.
  auto holds = [&](const ZELSettingInfo& info) {
    ZELUnicodeString file, value;
    int line = 0;
    char lock = 0;
    info.GetLock(lock);
    return info.GetAdminFile(file) == 0 && info.GetAdminValue(value) == 0 && info.GetAdminLine(line) == 0 &&
           std::string(file) == path && std::string(value) == "string \"a value longer than fifteen bytes\"" &&
           line == 1 && lock == 'L';
  };
  ZELSettingInfo info;
  ASSERT_EQ(0, r->GetInfo("Locked", &info, 0));
  ASSERT_TRUE(holds(info));
  // The moves below take from copies and not from info itself, so info can be checked afterwards
  // and serve as the source for the failing copy. The moved-from records are not read again.
  ZELSettingInfo copied(info);
  ZELSettingInfo assigned;
  assigned = info;
  ZELSettingInfo moved(std::move(copied));
  ZELSettingInfo moveAssigned;
  moveAssigned = std::move(assigned);
  EXPECT_TRUE(holds(info));
  EXPECT_TRUE(holds(moved));
  EXPECT_TRUE(holds(moveAssigned));

  // The failure is armed directly before the copy and cleared directly after it, so that no other
  // allocation, such as one for the test's own strings, meets it instead. Keep unrelated
  // statements out of this stretch.
  zel::testing::FailAllocation(1);
  ZELSettingInfo failedCopy(info);
  zel::testing::FailAllocation(0);
  ZELUnicodeString text("unchanged");
  EXPECT_NE(0, failedCopy.GetAdminFile(text));
  EXPECT_NE(0, failedCopy.GetAdminValue(text));
  EXPECT_STREQ("unchanged", text);

  zel::testing::FailAllocation(1);
  EXPECT_NE(0, info.GetAdminFile(text));  // the reader's copy of the text failed
  zel::testing::FailAllocation(1);
  ZELSettingInfo notFilled;
  EXPECT_NE(0, r->GetInfo("Locked", &notFilled, 0));
  zel::testing::FailAllocation(0);
  EXPECT_STREQ("unchanged", text);
  EXPECT_NE(0, notFilled.GetAdminValue(text));
}

TEST_F(Repository, AStringReadWhoseMemoryFailsSaysSo) {
  auto r = Open();
  // The second text is too long to be held inside a string object, so filling it needs memory. The
  // later read into the same two strings must succeed, which shows that a failed read harms
  // neither the stored value nor the caller's strings.
  ZELUnicodeString longText("a text longer than fifteen bytes"), shortText("s");
  ZELUnicodeString* written[] = {&shortText, &longText};
  ASSERT_EQ(0, r->WriteSetting("T", written, 2));
  ZELUnicodeString first, second;
  ZELUnicodeString* read[] = {&first, &second};
  zel::testing::FailAllocation(1);
  EXPECT_NE(0, r->ReadSetting("T", read, 2));
  zel::testing::FailAllocation(0);
  EXPECT_EQ(0, r->ReadSetting("T", read, 2));
  EXPECT_STREQ("s", first);
  EXPECT_STREQ("a text longer than fifteen bytes", second);
}

TEST_F(Repository, LockedKeysCannotBeChangedByAnyPath) {
  std::string admin = AdminFolder(company, "SnapMode = int 0 locked\n");
  WriteFile(UserFile(), "SnapMode = int 1\n");  // shadowed by the lock
  auto r = Open(admin);
  int one = 1, v = -1;
  EXPECT_NE(0, r->WriteSetting("SnapMode", &one, 1));
  EXPECT_TRUE(diagnostics.Contains("SnapMode is locked by " + company / "Velmora.settings" + ":1"));
  // The reset drops the user's shadowed 1 and the rollback brings it back, while readers get the
  // lock's 0 throughout. Without the rollback the save below would not find the 1 to keep in the
  // file.
  r->ResetToAdminValues();
  r->Rollback();
  ASSERT_EQ(0, r->ReadSetting("SnapMode", &v, 1));
  EXPECT_EQ(0, v);
  // An ordinary key gives the save something to write, so the file is written anew and the
  // shadowed entry has to survive that, not merely be left alone.
  int other = 3;
  ASSERT_EQ(0, r->WriteSetting("Other", &other, 1));
  ASSERT_EQ(0, r->SaveRepository());
  // The user's shadowed value is kept in the file and counts again once the lock goes.
  EXPECT_NE(std::string::npos, ReadFile(UserFile()).value_or("").find("SnapMode = int 1\n"));
  auto unlocked = Open("");
  ASSERT_EQ(0, unlocked->ReadSetting("SnapMode", &v, 1));
  EXPECT_EQ(1, v);
}

TEST_F(Repository, WritingTheAdminValueFollowsTheAdministrator) {
  std::string admin = AdminFolder(company, "TMDeviation = double 0.01\n");
  WriteFile(UserFile(), "TMDeviation = double 0.5\n");
  {
    auto r = Open(admin);
    double adminValue = 0.01;
    // 0.01 is what the administrator already gives, so this write does not become a user entry in
    // the file: it takes the old 0.5 away. From then on the key follows the admin file.
    ASSERT_EQ(0, r->WriteSetting("TMDeviation", &adminValue, 1));
    ASSERT_EQ(0, r->SaveRepository());
    ZELSettingInfo info;
    ZELSettingOrigin origin;
    r->GetInfo("TMDeviation", &info, 0);
    info.GetOrigin(origin);
    EXPECT_EQ(ZELSettingOrigin_Admin, origin);
  }
  // A missing file is given the key's name as its text, so this check fails if the save left no
  // file, instead of passing for lack of anything to search.
  EXPECT_EQ(std::string::npos, ReadFile(UserFile()).value_or("TMDeviation").find("TMDeviation"));
  WriteFile(company / "Velmora.settings", "TMDeviation = double 0.02\n");
  auto later = Open(admin);
  double d = 0;
  later->ReadSetting("TMDeviation", &d, 1);
  EXPECT_EQ(0.02, d);  // the administrator's later change reaches the user
}

TEST_F(Repository, CommitRollbackAndResetToAdminValues) {
  std::string admin = AdminFolder(company, "A = int 100\n");
  auto r = Open(admin);
  int v = 1;
  auto get = [&](const char* key) {
    int x = -1;
    r->ReadSetting(key, &x, 1);
    return x;
  };
  ASSERT_EQ(0, r->WriteSetting("A", &v, 1));
  ASSERT_EQ(0, r->WriteSetting("B", &v, 1));
  r->Commit(0);
  // These writes come after the commit: A goes from 1 to 2 and C is new. The rollback must both
  // restore A to 1 and remove C, since a key absent at the commit is part of that state too.
  v = 2;
  r->WriteSetting("A", &v, 1);
  r->WriteSetting("C", &v, 1);
  r->Rollback();
  EXPECT_EQ(1, get("A"));
  EXPECT_EQ(1, get("B"));
  EXPECT_EQ(-1, get("C"));
  r->ResetToAdminValues();
  EXPECT_EQ(100, get("A"));
  EXPECT_EQ(-1, get("B"));
  r->Rollback();  // undoes the reset: nothing was committed since
  EXPECT_EQ(1, get("A"));
  EXPECT_EQ(1, get("B"));
  // With a commit after the reset, the rollback point itself holds no user values, so the rollback
  // leaves A at the administrator's 100 where the earlier one returned it to 1.
  r->ResetToAdminValues();
  r->Commit(0);
  r->Rollback();
  EXPECT_EQ(100, get("A"));
  // Saving writes current values and leaves the rollback point alone.
  v = 9;
  // B was absent at the last commit, so the rollback takes it out of memory although the save has
  // just put 9 in the file. Memory and file differ on purpose here.
  r->WriteSetting("B", &v, 1);
  ASSERT_EQ(0, r->SaveRepository());
  r->Rollback();
  EXPECT_EQ(-1, get("B"));
}

// A key set back to what the file holds is no change any more, however it got there: unsaved
// changes are those a save would write, and once every change is back there are none.
TEST_F(Repository, AKeySetBackToTheFilesValueIsNoUnsavedChange) {
  // The text is exactly what a save produces, with header, sorted keys and single spaces, so that
  // it can be compared as a whole after the save.
  const std::string file = "# zel-settings 1\nA = int 1\nK = int 1\nL = int 1 2 3\n";
  std::string admin = AdminFolder(company, "A = int 100\n");
  // ASSERT_EQ returns from the function it stands in, so it needs one returning void and here
  // leaves only the lambda. After a failed write the case goes on to its later checks.
  auto write = [](ZELSettingRepository& r, const char* key, std::vector<int> values) {
    ASSERT_EQ(0, r.WriteSetting(key, values.data(), static_cast<long>(values.size())));
  };
  struct SetBack {
    const char* what;
    std::function<void(ZELSettingRepository&)> change, back;
  };
  // Each case changes something and then undoes it by a different route: a write, a removal, a
  // reset, or a write of the administrator's 100, which counts as a change because the file's own
  // entry for A is 1.
  const SetBack cases[] = {
      {"written again, then back", [&](auto& r) { write(r, "K", {2}); }, [&](auto& r) { write(r, "K", {1}); }},
      {"a list written again, then back", [&](auto& r) { write(r, "L", {4}); },
       [&](auto& r) {
         write(r, "L", {1, 2, 3});
       }},
      {"removed, then written back", [&](auto& r) { ASSERT_EQ(0, r.RemoveUserValue("K")); },
       [&](auto& r) { write(r, "K", {1}); }},
      {"reset to the admin values, then written back", [&](auto& r) { ASSERT_EQ(0, r.ResetToAdminValues()); },
       [&](auto& r) {
         // The reset dropped the user's entries for all three keys, so each must be written back
         // before the count of changes returns to none.
         write(r, "A", {1});
         write(r, "K", {1});
         write(r, "L", {1, 2, 3});
       }},
      {"a new key written, then removed", [&](auto& r) { write(r, "New", {5}); },
       [&](auto& r) { ASSERT_EQ(0, r.RemoveUserValue("New")); }},
      {"written as the administrator's value, then back", [&](auto& r) { write(r, "A", {100}); },
       [&](auto& r) { write(r, "A", {1}); }},
  };
  for (const SetBack& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is written afresh and a new object opened for each case, so a case that fails
    // cannot pass its leftovers on to the next.
    WriteFile(UserFile(), file);
    auto r = Open(admin);
    c.change(*r);
    EXPECT_EQ(1, r->HasUnsavedChanges());
    c.back(*r);
    EXPECT_EQ(0, r->HasUnsavedChanges());
    ASSERT_EQ(0, r->SaveRepository());
    EXPECT_EQ(file, ReadFile(UserFile()));
  }
}

TEST_F(Repository, BadUserLinesAreReportedOnceAndGoodOnesLoad) {
  WriteFile(UserFile(), "A = int 1\nB = int nope\nC = int 3 locked\nA = int 4\nD = int 5");
  auto r = Open();
  int v = 0;
  EXPECT_EQ(0, r->ReadSetting("A", &v, 1));
  EXPECT_EQ(1, v);
  EXPECT_EQ(0, r->ReadSetting("D", &v, 1));
  EXPECT_EQ(5, v);
  EXPECT_NE(0, r->ReadSetting("C", &v, 1));  // a user can never lock a key
  EXPECT_TRUE(diagnostics.Contains(UserFile() + ":2: bad number 'nope'"));
  EXPECT_TRUE(diagnostics.Contains(UserFile() + ":3: 'locked' is only allowed in admin files"));
  EXPECT_TRUE(diagnostics.Contains(UserFile() + ":4: duplicate key 'A' (first at line 1)"));
  EXPECT_EQ(3u, diagnostics.messages().size());
}

// A key the admin layers hold is no duplicate in the user's file; a key on two lines of that
// file is, wherever the lines stand, and every report comes in the order of its line.
TEST_F(Repository, DuplicateUserKeysAreReportedInLineOrderWhateverTheAdminLayersHold) {
  std::string admin = AdminFolder(company, "A = int 10\nB = int 20\n");
  std::string text = "# zel-settings 1\nA = int 1\nB = int 2\nC = int 3\nA = int 5\nB = int nope\n";
  for (int i = 0; i < 40; ++i) text += "K" + std::to_string(100 + i) + " = int " + std::to_string(i) + "\n";
  text += "C = int 6\nK139 = int 7\n";
  WriteFile(UserFile(), text);
  auto r = Open(admin);
  auto get = [&](const char* key) {
    int v = -1;
    r->ReadSetting(key, &v, 1);
    return v;
  };
  EXPECT_EQ(1, get("A"));
  EXPECT_EQ(2, get("B"));
  EXPECT_EQ(3, get("C"));
  EXPECT_EQ(0, get("K100"));
  EXPECT_EQ(39, get("K139"));
  const std::vector<std::string> expected = {
      UserFile() + ":5: duplicate key 'A' (first at line 2)",
      UserFile() + ":6: bad number 'nope'",
      UserFile() + ":47: duplicate key 'C' (first at line 4)",
      UserFile() + ":48: duplicate key 'K139' (first at line 46)",
  };
  // Comparing the whole list pins the order as well as the texts, and shows that A and B being in
  // the admin file too causes no report of its own.
  EXPECT_EQ(expected, diagnostics.messages());
  ZELUnicodeString value;
  int line = 0;
  ASSERT_EQ(0, r->DescribeEntry("C", ZELSettingRepository::ZEL_USER_LAYER, value, &line));
  EXPECT_STREQ("int 3", value);
  EXPECT_EQ(4, line);
}

TEST(RepositoryRegistry, OneObjectPerValidName) {
  TempDir user;
  // The paths must be set before the first GetRepository of a name, because the object it makes
  // keeps them and is handed out again for the rest of the process. For the same reason the test
  // does not delete it.
  zel::test::ScopedEnv u("ZEL_USER_SETTINGS_PATH", user.path());
  zel::test::ScopedEnv a("ZEL_ADMIN_SETTINGS_PATH", "");
  DiagnosticCapture diagnostics;
  ZELSettingRepository* first =
      ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr));
  EXPECT_EQ(user / "Velmora.settings", std::string(first->GetUserFilePath()));
  for (const char* bad : {"", "../Velmora", ".hidden", "a/b", "a\nb", "x y", "\x01"})
    EXPECT_EQ(nullptr, ZELSettingRepository::GetRepository(bad, 0, ZELSettingRepository::UserAccess, nullptr)) << bad;
  EXPECT_EQ(nullptr, ZELSettingRepository::GetRepository(nullptr, 0, ZELSettingRepository::UserAccess, nullptr));
  // 65 characters are refused and 64 accepted, which fixes both sides of the length limit.
  EXPECT_EQ(nullptr, ZELSettingRepository::GetRepository(std::string(65, 'n').c_str(), 0,
                                                         ZELSettingRepository::UserAccess, nullptr));
  EXPECT_NE(nullptr, ZELSettingRepository::GetRepository(std::string(64, 'n').c_str(), 0,
                                                         ZELSettingRepository::UserAccess, nullptr));
  EXPECT_TRUE(diagnostics.Contains("cannot open the settings repository '../Velmora'"));
}

TEST(RepositoryLocations, DefaultFoldersFollowTheEnvironment) {
  TempDir home;
  zel::test::ScopedEnv u("ZEL_USER_SETTINGS_PATH", std::nullopt);
  // With both this and ZEL_USER_SETTINGS_PATH unset, the user's folder falls back to .config under
  // HOME, which is pointed at a temporary folder so that the real one is not used.
  zel::test::ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  zel::test::ScopedEnv h("HOME", home.path());
  zel::test::ScopedEnv a("ZEL_ADMIN_SETTINGS_PATH", std::nullopt);
  zel::testing::SetMandatorySettingsFolder(nullptr);  // the folder fixed by the build
  // A name no other test opens: the registry keeps one object per name for the process.
  ZELSettingRepository* r =
      ZELSettingRepository::GetRepository("Defaults", 0, ZELSettingRepository::UserAccess, nullptr);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(home / ".config/zel/settings/Defaults.settings", std::string(r->GetUserFilePath()));
  // The mandatory folder first, then the default of the unset path.
  ASSERT_EQ(2, r->GetAdminLayerCount());
  EXPECT_EQ(std::string(ZEL_MANDATORY_SETTINGS_DIR) + "/Defaults.settings", r->GetAdminFilePath(0));
  EXPECT_EQ(ZELSettingRepository::MandatoryAdminLayer, r->GetAdminLayerKind(0));
  EXPECT_STREQ("/etc/zel/settings/Defaults.settings", r->GetAdminFilePath(1));
  EXPECT_EQ(ZELSettingRepository::BuiltInAdminLayer, r->GetAdminLayerKind(1));
  zel::test::ScopedEnv x2("XDG_CONFIG_HOME", home / "xdg");
  // The empty part between the colons names no folder and the slash at the end is not doubled in
  // the file path. That leaves two folders, three layers with the mandatory one, which this
  // variable does not displace from layer 0.
  zel::test::ScopedEnv a2("ZEL_ADMIN_SETTINGS_PATH", "/one::/two/");
  // A second name is needed: "Defaults" already has its object, and changing the environment would
  // not move its paths.
  ZELSettingRepository* other =
      ZELSettingRepository::GetRepository("Other", 0, ZELSettingRepository::UserAccess, nullptr);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(home / "xdg/zel/settings/Other.settings", std::string(other->GetUserFilePath()));
  ASSERT_EQ(3, other->GetAdminLayerCount());
  EXPECT_STREQ("/one/Other.settings", other->GetAdminFilePath(1));
  EXPECT_STREQ("/two/Other.settings", other->GetAdminFilePath(2));
  EXPECT_EQ(ZELSettingRepository::NamedAdminLayer, other->GetAdminLayerKind(2));
}

}  // namespace

namespace {

TEST_F(Repository, RemovingTheUsersValueFollowsTheLayersAgain) {
  std::string admin = AdminFolder(company, "Followed = int 100\nLocked = int 5 locked\n");
  WriteFile(UserFile(), "Followed = int 1\nLocked = int 6\nOwn = int 2\nKept = int 3\n");
  auto r = Open(admin);
  auto get = [&](const char* key) {
    int v = -1;
    r->ReadSetting(key, &v, 1);
    return v;
  };
  // The values just loaded become the rollback point, so the later rollback restores all the
  // removed keys at once.
  r->Commit(0);
  EXPECT_EQ(0, r->RemoveUserValue("Followed"));
  // Removing is allowed under a lock, unlike writing: it only drops the shadowed 6, and the lock
  // goes on deciding the value.
  EXPECT_EQ(0, r->RemoveUserValue("Locked"));
  EXPECT_EQ(0, r->RemoveUserValue("Own"));
  EXPECT_EQ(0, r->RemoveUserValue("NeverStored"));
  EXPECT_NE(0, r->RemoveUserValue("bad key"));
  EXPECT_EQ(100, get("Followed"));
  EXPECT_EQ(-1, get("Own"));
  r->Rollback();
  EXPECT_EQ(1, get("Followed"));
  EXPECT_EQ(0, r->RemoveUserValue("Followed"));
  EXPECT_EQ(0, r->RemoveUserValue("Locked"));
  ASSERT_EQ(0, r->SaveRepository());
  // Own was removed before the rollback and not after it, so it is back and gets saved. The two
  // keys removed again are gone, and the remaining ones come out sorted, Kept before Own, unlike
  // in the original text.
  EXPECT_EQ("# zel-settings 1\nKept = int 3\nOwn = int 2\n", ReadFile(UserFile()).value_or(""));
}

}  // namespace

// A pipe in the user file's place would block a reader until some writer came: the load and the
// save must refuse it at once and leave it alone. The child's alarm turns a hang into a failure.
TEST_F(Repository, APipeInPlaceOfTheUserFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(0, mkfifo(UserFile().c_str(), 0600));
  // The work runs in a child because the signal from alarm ends a process by default: a blocked
  // open costs the child after ten seconds and not the whole test run.
  ZEL_EXPECT_IN_CHILD([this] {
    alarm(10);
    auto r = Open();
    ASSERT_TRUE(r);
    const int v = 1;
    // The unreadable user file does not stop the repository from opening or from taking writes in
    // memory. Only the save, which has to merge with the file, is refused.
    ASSERT_EQ(0, r->WriteSetting("A", &v, 1));
    EXPECT_NE(0, r->SaveRepository());
    EXPECT_TRUE(diagnostics.Contains("cannot read " + UserFile()));
    struct stat info;
    // lstat looks at the entry without opening it, so the check cannot block on the pipe. Finding
    // a pipe still there proves that the failed save did not replace it with a regular file.
    ASSERT_EQ(0, lstat(UserFile().c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  });
}
