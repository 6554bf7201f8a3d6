// Every public call of the repository, with each of its allocations failing in turn: no exception
// leaves it, its status says what happened (out of memory, or what it says with memory enough),
// the same call made again with memory succeeds, and nothing stored is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZELSettingBatch.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "allocation_failure_support.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace zel::memory_test {
namespace {

using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;
using Repo = std::unique_ptr<ZELSettingRepository>;

// The status accepted in place of a row's own once an allocation has failed.
constexpr long kNoMemory = 5;
constexpr long kSaveFailed = 1;  // also: a refresh that could not read a file

// The values that ExpectNothingElseLost compares against, so the two must change together. The
// second text has 32 characters, too many for the inline buffer of the usual std::string
// implementations, so that copying it into one allocates.
const std::string kUserFile =
    "# zel-settings 1\nKept = int 42\nList = int 1 2 3\nText = string \"a\" \"a text longer than sixteen bytes\"\n";

// A user file with a few values and an admin layer with a value and a lock; tables of calls
// run on a repository freshly opened on it.
class Bench {
 public:
  // The admin file is written once here and not by Reset; a test that replaces it must put it back
  // itself.
  Bench() { WriteFile(admin / "Velmora.settings", "Admin = int 100\nLocked = int 1 locked\n"); }
  // Gives a new repository on the same two folders. Besides making the bench's own, it is how
  // checks see what really reached the file, apart from what repo holds in memory.
  Repo Open() const {
    return Repo(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), admin.path().c_str()));
  }
  // The file is written before the repository is opened, so that repo starts from exactly these
  // values and forgets what the previous pass did.
  void Reset() {
    WriteFile(user / "Velmora.settings", kUserFile);
    repo = Open();
  }
  static int Get(ZELSettingRepository& r, const char* key) {
    // The status of the read is ignored: -1 stays when nothing was read, and the checks use it to
    // mean that the key has no value.
    int v = -1;
    r.ReadSetting(key, &v, 1);
    return v;
  }
  static std::vector<int> Ints(ZELSettingRepository& r, const char* key, long count) {
    // Elements the read does not fill stay -1, so asking for one more than is stored shows where
    // the list ends.
    std::vector<int> v(static_cast<std::size_t>(count), -1);
    r.ReadSetting(key, v.data(), count);
    return v;
  }
  static std::vector<std::string> Strings(ZELSettingRepository& r, const char* key) {
    ZELUnicodeString a, b;
    ZELUnicodeString* out[] = {&a, &b};
    // An empty vector equals none of the two-element lists expected, so a failed read fails the
    // check.
    if (r.ReadSetting(key, out, 2) != 0) return {};
    return {a.ConvertToChar(), b.ConvertToChar()};
  }
  static long Set(ZELSettingRepository& r, const char* key, int v) { return r.WriteSetting(key, &v, 1); }
  static bool HasValue(ZELSettingRepository& r, const char* key) {
    ZELUnicodeString text;
    return r.DescribeEntry(key, ZELSettingRepository::ZEL_CURRENT_VALUE, text) == 0;
  }
  // Looks at the user layer alone. A lock hides the user's value from a normal read, so this is
  // the way to see whether one was stored under it.
  static bool HasUserEntry(ZELSettingRepository& r, const char* key) {
    ZELUnicodeString text;
    return r.DescribeEntry(key, ZELSettingRepository::ZEL_USER_LAYER, text) == 0;
  }
  // A batch made before the call, with memory: only the call's own allocations fail.
  ZELSettingBatch& NewBatch() {
    // Replaces the batch of the previous pass, so values added then do not pile up.
    batch = std::make_unique<ZELSettingBatch>();
    return *batch;
  }
  // What every row must leave: the values it did not touch, in memory and in the file.
  void ExpectNothingElseLost(const char* except = "") {
    // The loop below looks at the live repository and at one freshly loaded from the file. A row
    // that changed one of the three keys names it in except; for a row that has not saved, the
    // file must still hold the original values.
    Repo saved = Open();
    for (ZELSettingRepository* r : {repo.get(), saved.get()}) {
      const std::string skipped = except;
      if (skipped != "Kept") {
        EXPECT_EQ(42, Get(*r, "Kept"));
      }
      if (skipped != "List") {
        EXPECT_EQ((std::vector<int>{1, 2, 3}), Ints(*r, "List", 3));
      }
      if (skipped != "Text") {
        EXPECT_EQ((std::vector<std::string>{"a", "a text longer than sixteen bytes"}), Strings(*r, "Text"));
      }
    }
  }

  // Declared before repo, so repo is destroyed first, while both folder objects still exist.
  TempDir user, admin;
  Repo repo;
  // What calls hand out, for their checks.
  ZELSettingInfo info;
  std::vector<std::string> keys;
  ZELUnicodeString text;
  ZELUnicodeString strings[2];  // made before the call: their own memory must not fail
  // A plain pointer from GetRepository; the bench does not delete it.
  ZELSettingRepository* opened = nullptr;
  // Reset leaves this alone, so the names built from it never repeat during a sweep.
  int generation = 0;
  std::unique_ptr<ZELSettingBatch> batch;
  std::vector<std::string> shadowed;
};

// In a pass the order is prepare, the call with a failing allocation, then untouched and a second
// call if memory ran out, and check last. The functions capture nothing; what they hand to one
// another goes through the Bench.
struct Row {
  const char* what;
  std::function<void(Bench&)> prepare;  // with memory, before the call; may be empty
  // May be made twice in one pass without a new prepare, so it must clear whatever a first attempt
  // could have left in the bench.
  std::function<long(Bench&)> call;
  long status;                        // the call's status with memory enough
  std::function<void(Bench&)> check;  // after the call succeeded, saved and not
  bool mayFailToSave = false;         // kSaveFailed is one of its statuses when memory runs out
  // After the call ran out of memory, before it is made again: what it must have left as it was
  // (a batch stores all of its values or none).
  std::function<void(Bench&)> untouched = {};
};

// What a batch over the bench's stored keys must leave when it stores nothing.
void ExpectStoredKeysAsLoaded(Bench& b) {
  b.ExpectNothingElseLost();
  // Reading Locked would give the admin's 1 either way, so the user layer is asked whether a value
  // slipped in under the lock.
  EXPECT_FALSE(Bench::HasUserEntry(*b.repo, "Locked"));
  EXPECT_EQ(0, b.repo->HasUnsavedChanges());
}

// Builds a new table on each call. A test's parameter is an index into it, used for the count, the
// names and the rows alike, so the content must not vary between calls.
std::vector<Row> Rows() {
  using B = Bench;
  return {
      {"a new key's int",
       {},
       [](B& b) { return B::Set(*b.repo, "New", 7); },
       0,
       [](B& b) {
         // Checked in memory first, then after a save through a second repository, which tells a
         // value that was stored from one that was also written.
         EXPECT_EQ(7, B::Get(*b.repo, "New"));
         ASSERT_EQ(0, b.repo->SaveRepository());
         EXPECT_EQ(7, B::Get(*b.Open(), "New"));
         b.ExpectNothingElseLost();
       }},
      {"a stored key's int",
       {},
       [](B& b) { return B::Set(*b.repo, "Kept", 43); },
       0,
       [](B& b) {
         ASSERT_EQ(0, b.repo->SaveRepository());
         EXPECT_EQ(43, B::Get(*b.Open(), "Kept"));
         b.ExpectNothingElseLost("Kept");
       }},
      {"a short",
       {},
       [](B& b) {
         // A negative value, so that a lost sign would show.
         short v = -3;
         return b.repo->WriteSetting("Short", &v, 1);
       },
       0,
       [](B& b) {
         short v = 0;
         EXPECT_EQ(0, b.repo->ReadSetting("Short", &v, 1));
         EXPECT_EQ(-3, v);
       }},
      {"a double",
       {},
       [](B& b) {
         // 0.25 is exact in binary, as are 0.5, 1.5 and 2.5 below, so comparing with EXPECT_EQ
         // needs no tolerance.
         double v = 0.25;
         return b.repo->WriteSetting("Double", &v, 1);
       },
       0,
       [](B& b) {
         double v = 0;
         EXPECT_EQ(0, b.repo->ReadSetting("Double", &v, 1));
         EXPECT_EQ(0.25, v);
       }},
      {"a list of ints",
       {},
       [](B& b) {
         static const int v[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
         return b.repo->WriteSetting("List", v, 12);
       },
       0,
       [](B& b) {
         ASSERT_EQ(0, b.repo->SaveRepository());
         // Thirteen are asked for and twelve stored: the -1 left at the end proves the list is no
         // longer than written.
         EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1}), B::Ints(*b.Open(), "List", 13));
         b.ExpectNothingElseLost("List");
       }},
      {"a list of doubles",
       {},
       [](B& b) {
         double v[] = {0.5, 1.5, 2.5};
         return b.repo->WriteSetting("Doubles", v, 3);
       },
       0,
       [](B& b) {
         double v[3] = {};
         EXPECT_EQ(0, b.repo->ReadSetting("Doubles", v, 3));
         EXPECT_EQ(2.5, v[2]);
       }},
      {"strings",
       [](B& b) {
         // One text short and one long, so both sizes of string go through the call.
         b.strings[0] = "c";
         b.strings[1] = "another text longer than sixteen bytes";
       },
       [](B& b) {
         // The pointer array lives on the stack and adds no allocation of its own to the count.
         const ZELUnicodeString* v[] = {&b.strings[0], &b.strings[1]};
         return b.repo->WriteSetting("Text", v, 2);
       },
       0,
       [](B& b) {
         ASSERT_EQ(0, b.repo->SaveRepository());
         EXPECT_EQ((std::vector<std::string>{"c", "another text longer than sixteen bytes"}),
                   B::Strings(*b.Open(), "Text"));
         b.ExpectNothingElseLost("Text");
       }},
      {"a default",
       {},
       [](B& b) {
         b.repo->BeginDefaultValues();
         // The status is kept in a variable so that EndDefaultValues runs before the return,
         // whether or not the write succeeded.
         long status = B::Set(*b.repo, "Fresh", 3);
         b.repo->EndDefaultValues();
         return status;
       },
       0,
       [](B& b) {
         EXPECT_EQ(3, B::Get(*b.repo, "Fresh"));
         // The scope ended: this thread's next write is the user's.
         ASSERT_EQ(0, B::Set(*b.repo, "Fresh", 4));
         // The save would leave 4 out of the file if the write above had still counted as a
         // default.
         ASSERT_EQ(0, b.repo->SaveRepository());
         EXPECT_EQ(4, B::Get(*b.Open(), "Fresh"));
       }},
      {"a locked key",
       {},
       [](B& b) { return B::Set(*b.repo, "Locked", 2); },
       4,
       [](B& b) { EXPECT_EQ(1, B::Get(*b.repo, "Locked")); }},
      {"an invalid key",
       {},
       [](B& b) { return B::Set(*b.repo, "no such key", 2); },
       2,
       [](B& b) { b.ExpectNothingElseLost(); }},
      {"a value too long for a line", [](B& b) { b.text = std::string(17 << 20, 'x').c_str(); },
       [](B& b) {
         // The prepared text has 17 << 20 = 17825792 characters. The call must refuse it with
         // status 6, and the old pair of strings must survive.
         const ZELUnicodeString* v[] = {&b.text};
         return b.repo->WriteSetting("Text", v, 1);
       },
       6, [](B& b) { b.ExpectNothingElseLost(); }},
      {"the user's value removed",
       {},
       [](B& b) { return b.repo->RemoveUserValue("Kept"); },
       0,
       [](B& b) {
         // The admin file has no Kept, so nothing shows through once the user's value is gone.
         EXPECT_EQ(-1, B::Get(*b.repo, "Kept"));
         ASSERT_EQ(0, b.repo->SaveRepository());
         EXPECT_EQ(-1, B::Get(*b.Open(), "Kept"));
         b.ExpectNothingElseLost("Kept");
       }},
      {"a reset to the admin values",
       {},
       [](B& b) { return b.repo->ResetToAdminValues(); },
       0,
       [](B& b) {
         EXPECT_EQ(-1, B::Get(*b.repo, "Kept"));
         // The admin layer still answers after the user's values are dropped.
         EXPECT_EQ(100, B::Get(*b.repo, "Admin"));
         // The reset is not saved, so a rollback brings the loaded values back, and the file never
         // lost them.
         EXPECT_EQ(0, b.repo->Rollback());
         b.ExpectNothingElseLost();
       }},
      {"a rollback",
       [](B& b) {
         // Sets the rollback point before four kinds of change: a value overwritten, a list grown
         // from 3 to 10, a key added and a key removed. The call has to undo all of them, even if
         // its first attempt failed.
         ASSERT_EQ(0, b.repo->Commit(0));
         ASSERT_EQ(0, B::Set(*b.repo, "Kept", 50));
         int list[] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
         ASSERT_EQ(0, b.repo->WriteSetting("List", list, 10));
         ASSERT_EQ(0, B::Set(*b.repo, "New", 1));
         ASSERT_EQ(0, b.repo->RemoveUserValue("Text"));
       },
       [](B& b) { return b.repo->Rollback(); }, 0,
       [](B& b) {
         EXPECT_EQ(-1, B::Get(*b.repo, "New"));
         EXPECT_EQ(0, b.repo->HasUnsavedChanges());
         b.ExpectNothingElseLost();
       }},
      {"a commit", [](B& b) { ASSERT_EQ(0, B::Set(*b.repo, "Kept", 50)); }, [](B& b) { return b.repo->Commit(0); }, 0,
       [](B& b) {
         // The commit moved the rollback point, so 50 stays; without it the rollback would return
         // to the loaded 42.
         EXPECT_EQ(0, b.repo->Rollback());
         EXPECT_EQ(50, B::Get(*b.repo, "Kept"));
       }},
      {"an information record", [](B& b) { b.info = ZELSettingInfo(); },
       [](B& b) { return b.repo->GetInfo("Admin", &b.info, 0); }, 0,
       [](B& b) {
         ZELUnicodeString value;
         b.info.GetAdminValue(value);
         EXPECT_STREQ("int 100", value);
       }},
      {"a save", [](B& b) { ASSERT_EQ(0, B::Set(*b.repo, "Kept", 44)); }, [](B& b) { return b.repo->SaveRepository(); },
       0,
       [](B& b) {
         // Memory and file are checked apart: nothing may be left unsaved, and a fresh repository
         // must read 44.
         EXPECT_EQ(0, b.repo->HasUnsavedChanges());
         EXPECT_EQ(44, B::Get(*b.Open(), "Kept"));
         b.ExpectNothingElseLost("Kept");
       },
       true},
      {"a refresh",
       [](B& b) {
         b.repo->GetChangeDescriptor();
         // Plays another session that saves one changed and one new key, while the bench's
         // repository still holds 42 and no Other.
         Repo other = b.Open();
         ASSERT_EQ(0, B::Set(*other, "Kept", 45));
         ASSERT_EQ(0, B::Set(*other, "Other", 1));
         ASSERT_EQ(0, other->SaveRepository());
       },
       [](B& b) { return b.repo->Refresh(nullptr, nullptr); }, 0,
       [](B& b) {
         EXPECT_EQ(45, B::Get(*b.repo, "Kept"));
         EXPECT_EQ(1, B::Get(*b.repo, "Other"));
         EXPECT_EQ(0, b.repo->HasUnsavedChanges());
         b.ExpectNothingElseLost("Kept");
         // A refresh that ran out of memory loses no later change event: the next change of
         // both keys is told for both.
         Repo other = b.Open();
         ASSERT_EQ(0, B::Set(*other, "Kept", 46));
         ASSERT_EQ(0, B::Set(*other, "Other", 2));
         ASSERT_EQ(0, other->SaveRepository());
         // Collects the keys the visitor is told of. They are sorted before the comparison, so the
         // order of the calls does not matter, but a key told twice or not at all does.
         std::vector<std::string> told;
         ASSERT_EQ(0, b.repo->Refresh(
                          [](const ZELSettingChange& change, void* context) {
                            static_cast<std::vector<std::string>*>(context)->push_back(change.key);
                          },
                          &told));
         std::sort(told.begin(), told.end());
         EXPECT_EQ((std::vector<std::string>{"Kept", "Other"}), told);
       },
       true},
      {"the keys listed", [](B& b) { b.keys.reserve(16); },  // the visitor itself needs no memory
       [](B& b) {
         // A first attempt may have listed some keys before it failed. Clearing keeps the reserved
         // room, and the names are short enough to sit inline, so the visitor does not allocate.
         b.keys.clear();
         return b.repo->ListKeys([](const char* key, void* c) { static_cast<Bench*>(c)->keys.emplace_back(key); }, &b);
       },
       0,
       [](B& b) {
         // Keys of both layers, in sorted order: Admin and Locked come from the admin file, the
         // others from the user's.
         EXPECT_EQ((std::vector<std::string>{"Admin", "Kept", "List", "Locked", "Text"}), b.keys);
       }},
      {"an entry described", [](B& b) { b.text = ""; },
       [](B& b) { return b.repo->DescribeEntry("Text", ZELSettingRepository::ZEL_USER_LAYER, b.text); }, 0,
       [](B& b) { EXPECT_STREQ("string \"a\" \"a text longer than sixteen bytes\"", b.text); }},
      {"strings read",
       [](B& b) {
         // Emptied first, so that the texts checked below can only come from the read.
         b.strings[0] = "";
         b.strings[1] = "";
       },
       [](B& b) {
         ZELUnicodeString* out[] = {&b.strings[0], &b.strings[1]};
         return b.repo->ReadSetting("Text", out, 2);
       },
       0,
       [](B& b) {
         EXPECT_STREQ("a", b.strings[0]);
         EXPECT_STREQ("a text longer than sixteen bytes", b.strings[1]);
       }},
      {"a batch over stored keys",
       [](B& b) {
         b.strings[0] = "d";
         b.strings[1] = "yet another text longer than sixteen bytes";
         const ZELUnicodeString* text[] = {&b.strings[0], &b.strings[1]};
         // Ten values where three are stored, so the list has to grow.
         static const int list[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
         int kept = 52;
         ZELSettingBatch& batch = b.NewBatch();
         ASSERT_EQ(0, batch.Add("Kept", &kept, 1));
         ASSERT_EQ(0, batch.Add("List", list, 10));
         ASSERT_EQ(0, batch.Add("Text", text, 2));
       },
       [](B& b) { return b.repo->WriteSettings(*b.batch); }, 0,
       [](B& b) {
         ASSERT_EQ(0, b.repo->SaveRepository());
         Repo saved = b.Open();
         // The same three checks run on the live repository and on one loaded from the file just
         // saved.
         for (ZELSettingRepository* r : {b.repo.get(), saved.get()}) {
           EXPECT_EQ(52, B::Get(*r, "Kept"));
           EXPECT_EQ((std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), B::Ints(*r, "List", 10));
           EXPECT_EQ((std::vector<std::string>{"d", "yet another text longer than sixteen bytes"}),
                     B::Strings(*r, "Text"));
         }
         // The rollback point is still the file as loaded.
         EXPECT_EQ(0, b.repo->Rollback());
         EXPECT_EQ(42, B::Get(*b.repo, "Kept"));
         EXPECT_EQ((std::vector<int>{1, 2, 3}), B::Ints(*b.repo, "List", 3));
       },
       false, ExpectStoredKeysAsLoaded},
      {"a batch of new keys",
       [](B& b) {
         // Covers an int, a list of doubles and strings, none of which the file holds yet.
         b.strings[0] = "e";
         b.strings[1] = "a new text longer than sixteen bytes";
         const ZELUnicodeString* text[] = {&b.strings[0], &b.strings[1]};
         static const double list[] = {0.5, 1.5, 2.5};
         int one = 1;
         ZELSettingBatch& batch = b.NewBatch();
         ASSERT_EQ(0, batch.Add("New1", &one, 1));
         ASSERT_EQ(0, batch.Add("New2", list, 3));
         ASSERT_EQ(0, batch.Add("New3", text, 2));
       },
       [](B& b) { return b.repo->WriteSettings(*b.batch); }, 0,
       [](B& b) {
         ASSERT_EQ(0, b.repo->SaveRepository());
         Repo saved = b.Open();
         EXPECT_EQ(1, B::Get(*saved, "New1"));
         // Presence is enough here; the values of a list of doubles are compared in a row of its
         // own.
         EXPECT_TRUE(B::HasValue(*saved, "New2"));
         EXPECT_EQ((std::vector<std::string>{"e", "a new text longer than sixteen bytes"}), B::Strings(*saved, "New3"));
         b.ExpectNothingElseLost();
       },
       false,
       [](B& b) {
         // Reports by name a key that was stored although the batch as a whole failed.
         for (const char* key : {"New1", "New2", "New3"}) EXPECT_FALSE(B::HasValue(*b.repo, key)) << key;
         ExpectStoredKeysAsLoaded(b);
       }},
      {"a restore that keeps a value under a lock",
       [](B& b) {
         static const int list[] = {7, 8, 9, 10, 11, 12, 13, 14, 15};
         // Locked is locked by the admin file. A plain write of it answers 4, whereas the restore
         // is to succeed and name the key to its visitor.
         int locked = 7, kept = 53;
         ZELSettingBatch& batch = b.NewBatch();
         ASSERT_EQ(0, batch.Add("Kept", &kept, 1));
         ASSERT_EQ(0, batch.Add("Locked", &locked, 1));
         ASSERT_EQ(0, batch.Add("List", list, 9));
         b.shadowed.clear();
         b.shadowed.reserve(4);  // the visitor itself needs no memory
       },
       [](B& b) {
         return b.repo->RestoreUserValues(
             *b.batch,
             [](const char* key, const char*, int, void* c) { static_cast<B*>(c)->shadowed.emplace_back(key); }, &b);
       },
       0,
       [](B& b) {
         // Exactly one name: a second "Locked" would mean the visitor was also told during the
         // attempt that failed.
         EXPECT_EQ(std::vector<std::string>{"Locked"}, b.shadowed);
         EXPECT_EQ(1, B::Get(*b.repo, "Locked"));  // the lock still decides
         ASSERT_EQ(0, b.repo->SaveRepository());
         // The file is read as text because a repository would answer the admin's 1 and hide the
         // user's 7.
         std::string file = ReadFile(b.user / "Velmora.settings").value_or("");
         EXPECT_NE(std::string::npos, file.find("Locked = int 7\n")) << file;
         EXPECT_EQ(53, B::Get(*b.Open(), "Kept"));
         EXPECT_EQ((std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14, 15}), B::Ints(*b.Open(), "List", 9));
       },
       false,
       [](B& b) {
         // The visitor may not be told of a key before the whole restore has succeeded.
         EXPECT_TRUE(b.shadowed.empty());
         ExpectStoredKeysAsLoaded(b);
       }},
      {"a batch of defaults",
       [](B& b) {
         // Nine ints between two single values, so a failure part of the way through could leave
         // Fresh1 stored without Fresh3.
         static const int list[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
         int fresh = 3;
         ZELSettingBatch& batch = b.NewBatch();
         ASSERT_EQ(0, batch.Add("Fresh1", &fresh, 1));
         ASSERT_EQ(0, batch.Add("Fresh2", list, 9));
         ASSERT_EQ(0, batch.Add("Fresh3", &fresh, 1));
       },
       [](B& b) {
         b.repo->BeginDefaultValues();
         // As in the single default, the scope is closed before the status is returned, also when
         // memory ran out.
         long status = b.repo->WriteSettings(*b.batch);
         b.repo->EndDefaultValues();
         return status;
       },
       0,
       [](B& b) {
         EXPECT_EQ(3, B::Get(*b.repo, "Fresh1"));
         EXPECT_EQ(3, B::Get(*b.repo, "Fresh3"));
         EXPECT_TRUE(B::HasValue(*b.repo, "Fresh2"));
         EXPECT_EQ(0, b.repo->HasUnsavedChanges());  // defaults are never saved
       },
       false,
       [](B& b) {
         // Fresh defaults must be absent as well, since HasUnsavedChanges would not reveal them.
         for (const char* key : {"Fresh1", "Fresh2", "Fresh3"}) EXPECT_FALSE(B::HasValue(*b.repo, key)) << key;
         ExpectStoredKeysAsLoaded(b);
       }},
      {"a repository opened", [](B& b) { b.opened = nullptr; },
       [](B& b) {
         // A name of its own each time: GetRepository opens each name once per process.
         std::string name = "Memory" + std::to_string(++b.generation);
         // The loop in the test has already written the files for the next two names. With
         // generation at 4 the call opens Memory5 and, if that fails, the second call opens
         // Memory6.
         b.opened = ZELSettingRepository::GetRepository(name.c_str(), 0, ZELSettingRepository::UserAccess, nullptr);
         // A null pointer becomes kNoMemory, so the loop can treat this call like those that
         // return a status.
         return b.opened ? 0L : kNoMemory;
       },
       0, [](B& b) { EXPECT_EQ(42, B::Get(*b.opened, "Kept")); }},
  };
}

class RepositoryOutOfMemory : public ::testing::TestWithParam<std::size_t> {};

// Fails allocation 1, then 2 and so on, until a pass in which the call no longer reaches the nth.
// A call with 3 allocations therefore takes four passes, the last of them with memory enough.
TEST_P(RepositoryOutOfMemory, NoExceptionAStatusAndNothingLost) {
  // Copied, because the table Rows returns is a temporary that ends with this statement.
  const Row row = Rows()[GetParam()];
  SCOPED_TRACE(row.what);
  Bench bench;
  // GetRepository opens the user's folder of the environment, here the bench's.
  zel::test::ScopedEnv userPath("ZEL_USER_SETTINGS_PATH", bench.user.path());
  zel::test::ScopedEnv adminPath("ZEL_ADMIN_SETTINGS_PATH", bench.admin.path());
  CountedDiagnostics quiet;
  for (int nth = 1;; ++nth) {
    // Ends the sweep if a call keeps reaching its nth allocation.
    ASSERT_LT(nth, kMaxAllocations);
    bench.Reset();
    if (row.prepare) row.prepare(bench);
    // The files of the repositories a row may open: the call, and the same call made again.
    for (int next : {1, 2})
      WriteFile(bench.user / ("Memory" + std::to_string(bench.generation + next) + ".settings"), "Kept = int 42\n");
    // No row expects -1, so a call that never sets the status cannot pass for a success.
    long status = -1;
    // Allocations are made to fail inside this call alone; the seam is disarmed when it returns,
    // so everything below runs with memory.
    Attempt attempt = WithFailingAllocation(nth, [&] { status = row.call(bench); });
    ASSERT_FALSE(attempt.threw) << "an exception left the call when allocation " << nth << " failed";
    // The nth allocation was not reached, so the call must give its normal status and result, and
    // the sweep is complete.
    if (!attempt.failed) {
      EXPECT_EQ(row.status, status);
      row.check(bench);
      break;
    }
    // A call may also cope with the failed allocation and return its normal status. That is
    // accepted, but its result is still checked below.
    if (status != row.status) {
      EXPECT_TRUE(status == kNoMemory || (row.mayFailToSave && status == kSaveFailed))
          << "status " << status << " when allocation " << nth << " failed";
      // Skipped for kSaveFailed: the promise of all or nothing is tied to running out of memory.
      if (row.untouched && status == kNoMemory) {
        row.untouched(bench);
        if (::testing::Test::HasFailure()) {
          ADD_FAILURE() << "the call changed something although it ran out of memory at allocation " << nth;
          break;
        }
      }
      // Made on the same repository without a Reset, which also proves that the failed attempt
      // left it usable.
      ASSERT_EQ(row.status, row.call(bench)) << "the call made again with memory, after allocation " << nth;
    }
    row.check(bench);
    // An ASSERT inside a row's function ends only that function, so the loop looks for failures
    // itself. It stops at the first bad allocation and names it.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "after allocation " << nth << " failed";
      break;
    }
  }
}

// An admin file read again while memory runs out is applied whole or not at all: a lock it held
// before and still holds never lapses, whichever allocation fails.
TEST(AdminRereadOutOfMemory, ALockKeptByTheNewFileNeverLapses) {
  Bench bench;
  CountedDiagnostics quiet;
  for (int nth = 1;; ++nth) {
    ASSERT_LT(nth, kMaxAllocations);
    // The previous pass replaced this file, so it is put back before Reset opens a repository on
    // it.
    WriteFile(bench.admin / "Velmora.settings", "Admin = int 100\nLocked = int 1 locked\n");
    bench.Reset();
    bench.repo->GetChangeDescriptor();
    // Locked is locked in both files but with different values, so the value read later tells
    // which file is in force.
    WriteFile(bench.admin / "Velmora.settings.new", "Admin = int 101\nLocked = int 2 locked\nMore = int 3 locked\n");
    // rename swaps the whole file in one step, so the refresh cannot meet a half-written one.
    ASSERT_EQ(0,
              std::rename((bench.admin / "Velmora.settings.new").c_str(), (bench.admin / "Velmora.settings").c_str()));
    // The status is not looked at: keeping the old file and taking the new one are both allowed.
    Attempt attempt = WithFailingAllocation(nth, [&] { bench.repo->Refresh(nullptr, nullptr); });
    ASSERT_FALSE(attempt.threw) << "an exception left the refresh when allocation " << nth << " failed";
    // 1 means the old file and 2 the new one; -1 would mean that the key was lost.
    const int locked = Bench::Get(*bench.repo, "Locked");
    EXPECT_TRUE(locked == 1 || locked == 2) << "Locked reads " << locked << " after allocation " << nth << " failed";
    // 4 is the status for a locked key. Success here would mean the user could write while the
    // admin's lock should hold.
    EXPECT_EQ(4, Bench::Set(*bench.repo, "Locked", 7)) << "the lock lapsed when allocation " << nth << " failed";
    // Tested after the checks, so the last pass, with memory enough, is checked as well.
    if (::testing::Test::HasFailure() || !attempt.failed) break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, RepositoryOutOfMemory, ::testing::Range<std::size_t>(0, Rows().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& test) {
                           // "a new key's int" becomes "anewkeysint". GoogleTest needs distinct
                           // names, so two descriptions may not differ in blanks and punctuation
                           // alone.
                           return TestNameOf(Rows()[test.param].what);
                         });

}  // namespace
}  // namespace zel::memory_test
