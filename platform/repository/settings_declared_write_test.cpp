// A repository and the declarations of its keys: what a declaration file in one of its
// declaration folders says of a key (type, count, limits) decides which writes are taken; keys
// without limits (the controller's catalogue) take any value of their type; what the files hold
// outside a declaration stays as it is; declarations of other repositories, and a file that an
// earlier folder already has, count for nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZELSettingBatch.h"
#include "ZELSettingDeclaration.h"
#include "ZELSettingRepository.h"
#include "ZELSettingSchema.h"
#include "ZELUnicodeString.h"
#include "fault_env.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::TempDir;
using zel::test::WriteFile;

constexpr const char* kModule = R"(# zel-schema 1
.repository = string "Velmora"
.module = string "GridModule"
GridSpacing = double 10
.summary = string "Spacing of the grid"
.min = double 0.5
.max = double 1000
GridStyle = string "solid"
.summary = string "Line style of the grid"
.choices = string "solid" "dashed"
GridMode = int 0
.summary = string "How the grid follows"
.choice.off = int 0
.choice.follow = int 1
GridOrigin = double 0 0
.summary = string "Origin of the grid"
.count = int 2
GridLabels = string
.summary = string "Labels of the grid's lines"
.count = string "list"
)";

// Keys as the controller's catalogue declares them: a type, no limits.
constexpr const char* kCatalogue = R"(# zel-schema 1
.repository = string "Velmora"
.module = string "Controller"
.complete = int 1
SnapMode = int 0
.summary = string "Snapping mode"
)";

// Members are built in this order and destroyed in reverse: schemas needs dir to exist, and the
// repository goes before the folder it was opened on.
struct DeclaredRepository {
  TempDir dir;
  std::unique_ptr<ZELSettingRepository> repository;
  std::string schemas = dir / "schemas";

  // Files are written here and the repository is opened later, so a test can add further
  // declaration files before it calls Open.
  explicit DeclaredRepository(const std::string& userFile = "") {
    std::filesystem::create_directories(dir / "user");
    std::filesystem::create_directories(schemas);
    WriteFile(schemas + "/GridModule.schema", kModule);
    WriteFile(schemas + "/Controller.schema", kCatalogue);
    if (!userFile.empty()) WriteFile(dir / "user/Velmora.settings", userFile);
  }
  // An empty schemaPath stands for the fixture's own folder; a test with several folders passes
  // them joined by colons, the earlier one first. The path is held in a local string so that the
  // pointer in options stays valid during the opening call.
  ZELSettingRepository& Open(const std::string& schemaPath = "", zel::io::Env* env = nullptr) {
    zel::testing::RepositoryOptions options;
    options.env = env;
    std::string path = schemaPath.empty() ? schemas : schemaPath;
    options.schemaPath = path.c_str();
    repository.reset(zel::testing::OpenIsolatedRepository("Velmora", (dir / "user").c_str(), "", options));
    return *repository;
  }
};

// The count is the vector's size, so an empty list makes a write of zero values that still carries
// the type double.
long WriteDoubles(ZELSettingRepository& r, const char* key, std::vector<double> values) {
  return r.WriteSetting(key, values.data(), static_cast<long>(values.size()));
}

long WriteString(ZELSettingRepository& r, const char* key, const char* value) {
  ZELUnicodeString text(value);
  const ZELUnicodeString* values[] = {&text};
  return r.WriteSetting(key, values, 1);
}

// The text is copied into the returned string before the local reason, which owns the characters,
// is destroyed.
std::string LastReason() {
  ZELUnicodeString reason;
  ZELSettingRepository::GetLastFailure(&reason);
  return static_cast<const char*>(reason);
}

// All cases run in order on one repository, so values taken by earlier cases stay: the first
// stores GridSpacing 5, and the refusals after it must leave that 5 in place.
TEST(DeclaredWriteTest, TypeCountAndLimitsOfADeclarationDecideTheWrite) {
  DeclaredRepository fixture;
  ZELSettingRepository& r = fixture.Open();
  const std::string module = fixture.schemas + "/GridModule.schema";
  const std::string catalogue = fixture.schemas + "/Controller.schema";
  struct Case {
    const char* what;
    std::function<long(ZELSettingRepository&)> write;
    long status;
    const char* reason;  // part of the refusal's reason; its declaring file:line follows
    std::string place;
  };
  // The type of each constant is part of its case: an int is refused for a double key and a short
  // for an int key, although the numbers would fit. 123456 is taken for SnapMode because its
  // declaration has no limits.
  const int one = 1, three = 3, wide = 123456;
  const short small = 1;
  const Case cases[] = {
      {"in its limits", [](auto& w) { return WriteDoubles(w, "GridSpacing", {5}); }, 0, nullptr, ""},
      {"below its minimum", [](auto& w) { return WriteDoubles(w, "GridSpacing", {0.1}); },
       ZELSettingStatus_NotAsDeclared, "GridSpacing: 0.1 is below its minimum 0.5", module + ":4"},
      {"above its maximum", [](auto& w) { return WriteDoubles(w, "GridSpacing", {1e6}); },
       ZELSettingStatus_NotAsDeclared, "is above its maximum 1000", module + ":4"},
      {"another type", [&](auto& w) { return w.WriteSetting("GridSpacing", &one, 1); }, ZELSettingStatus_NotAsDeclared,
       "GridSpacing is declared double, not int", module + ":4"},
      {"a prepared key, too", [&](auto& w) { return w.WriteSetting(ZELSettingKey("GridSpacing"), &one, 1); },
       ZELSettingStatus_NotAsDeclared, "GridSpacing is declared double, not int", module + ":4"},
      {"one of its choices", [](auto& w) { return WriteString(w, "GridStyle", "dashed"); }, 0, nullptr, ""},
      {"none of its choices", [](auto& w) { return WriteString(w, "GridStyle", "wavy"); },
       ZELSettingStatus_NotAsDeclared, "\"wavy\" is not one of its choices: \"solid\", \"dashed\"", module + ":8"},
      {"a named value", [&](auto& w) { return w.WriteSetting(ZELSettingKey("GridMode"), &one, 1); }, 0, nullptr, ""},
      {"a value it names not", [&](auto& w) { return w.WriteSetting(ZELSettingKey("GridMode"), &three, 1); },
       ZELSettingStatus_NotAsDeclared, "3 is not one of its choices: off (0), follow (1)", module + ":11"},
      {"its count",
       [](auto& w) {
         return WriteDoubles(w, "GridOrigin", {1, 2});
       },
       0, nullptr, ""},
      {"another count",
       [](auto& w) {
         // GridOrigin is declared with a count of 2, so the third value gets the whole write
         // refused, and the reason names both numbers.
         return WriteDoubles(w, "GridOrigin", {1, 2, 3});
       },
       ZELSettingStatus_NotAsDeclared, "GridOrigin holds 2 values, not 3", module + ":15"},
      {"a list of any length", [](auto& w) { return WriteDoubles(w, "GridLabels", {}); },
       ZELSettingStatus_NotAsDeclared, "GridLabels is declared string, not double", module + ":18"},
      {"a catalogue key: any int", [&](auto& w) { return w.WriteSetting(ZELSettingKey("SnapMode"), &wide, 1); }, 0,
       nullptr, ""},
      {"a catalogue key: another type", [&](auto& w) { return w.WriteSetting("SnapMode", &small, 1); },
       ZELSettingStatus_NotAsDeclared, "SnapMode is declared int, not short", catalogue + ":5"},
      {"an undeclared key", [](auto& w) { return WriteDoubles(w, "GridSpacingg", {0.1}); }, 0, nullptr, ""},
  };
  // The reason and the captured diagnostics start afresh for each case, so that a message left by
  // an earlier refusal can't satisfy a later check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The -1 marks a value that was not read; the same start in both arrays keeps them equal if
    // neither read delivers anything.
    double before[2] = {-1, -1};
    r.ReadSetting("GridSpacing", before, 2);
    zel::test::DiagnosticCapture diagnostics;
    ZELSettingRepository::ClearLastFailure();
    EXPECT_EQ(c.status, c.write(r));
    // Taken writes end here: they have no reason to look for, and a null pointer must not reach
    // find.
    if (!c.reason) continue;
    EXPECT_NE(std::string::npos, LastReason().find(c.reason)) << LastReason();
    EXPECT_NE(std::string::npos, LastReason().find("declared by " + c.place)) << LastReason();
    EXPECT_TRUE(diagnostics.Contains(c.reason));
    double after[2] = {-1, -1};
    r.ReadSetting("GridSpacing", after, 2);
    EXPECT_EQ(before[0], after[0]);  // nothing stored
  }
  // Zero strings are taken, as the count of GridLabels is "list"; zero doubles were refused above,
  // so the type counts even without values. The cast gives the null pointer the string type that
  // selects the overload.
  const int empty = 0;
  EXPECT_EQ(0, r.WriteSetting("GridLabels", static_cast<const ZELUnicodeString* const*>(nullptr), empty));
}

// GridSpacing 20 is within 0.5 to 1000 and would be taken alone; the single value for GridOrigin
// makes the whole batch fail.
TEST(DeclaredWriteTest, ABatchWithOneValueOutsideItsDeclarationStoresNone) {
  DeclaredRepository fixture;
  ZELSettingRepository& r = fixture.Open();
  ZELSettingBatch batch;
  const double spacing = 20, tiny = 0.01;
  ASSERT_EQ(0, batch.Add("GridSpacing", &spacing, 1));
  // Add returns 0 even for the wrong count: declarations are checked when the batch is written,
  // not while it is filled.
  ASSERT_EQ(0, batch.Add("GridOrigin", &tiny, 1));  // declared with two values
  EXPECT_EQ(ZELSettingStatus_NotAsDeclared, r.WriteSettings(batch));
  EXPECT_NE(std::string::npos, LastReason().find("GridOrigin holds 2 values, not 1")) << LastReason();
  double read = 0;
  // NoValue also shows that a read doesn't fall back on the declared default of 10.
  EXPECT_EQ(ZELSettingStatus_NoValue, r.ReadSetting("GridSpacing", &read, 1));
}

TEST(DeclaredWriteTest, ValuesTheFilesHoldOutsideTheirDeclarationAreKeptAndSaved) {
  // Both values break their declarations: 0.1 is below the minimum 0.5, and GridMode holds a
  // string where an int is declared.
  DeclaredRepository fixture("GridSpacing = double 0.1\nGridMode = string \"on\"\n");
  ZELSettingRepository& r = fixture.Open();
  double spacing = 0;
  EXPECT_EQ(0, r.ReadSetting("GridSpacing", &spacing, 1));
  EXPECT_EQ(0.1, spacing);
  const double style = 2;
  // OtherKey has no declaration, so it is taken, and the save has a new value to write beside the
  // two from the file.
  EXPECT_EQ(0, WriteDoubles(r, "OtherKey", {style}));
  ASSERT_EQ(0, r.SaveRepository());
  const std::string saved = zel::test::ReadFile(fixture.dir / "user/Velmora.settings").value_or("");
  // The search includes the line's end, so the value must come back in exactly its old text, with
  // nothing after it.
  EXPECT_NE(std::string::npos, saved.find("GridSpacing = double 0.1\n")) << saved;
  EXPECT_NE(std::string::npos, saved.find("GridMode = string \"on\"\n")) << saved;
}

TEST(DeclaredWriteTest, ADeclarationIsAskedForByKey) {
  DeclaredRepository fixture;
  WriteFile(fixture.schemas + "/Other.schema",
            "# zel-schema 1\n.repository = string \"Other\"\nOtherKey = int 1\n.summary = string \"x\"\n");
  ZELSettingRepository& r = fixture.Open();
  const ZELSettingDeclaration* d = r.GetDeclaration("GridSpacing");
  ASSERT_NE(nullptr, d);
  EXPECT_STREQ("Spacing of the grid", d->GetSummary());
  EXPECT_STREQ("double", d->GetTypeName());
  // The default's text carries its type, as in the file, while the limits' text joins minimum and
  // maximum into one range.
  EXPECT_STREQ("double 10", d->GetDefaultText());
  EXPECT_STREQ("0.5 to 1000", d->GetLimitsText());
  EXPECT_STREQ("GridModule", d->GetSchema().GetModule());
  EXPECT_EQ(fixture.schemas + "/GridModule.schema", d->GetSchema().GetFile());
  EXPECT_EQ(nullptr, r.GetDeclaration("OtherKey"));  // another repository's
  EXPECT_EQ(nullptr, r.GetDeclaration("Unknown"));
  EXPECT_EQ(nullptr, r.GetDeclaration(nullptr));
  // Every declaration, sorted by key; complete as the catalogue's file says.
  std::vector<std::string> keys;
  // The files declare GridSpacing first; the index runs by key instead, across both files, so
  // GridLabels comes first and SnapMode last.
  for (long i = 0; i < r.GetDeclarationCount(); ++i) keys.emplace_back(r.GetDeclarationAt(i)->GetKey());
  EXPECT_EQ((std::vector<std::string>{"GridLabels", "GridMode", "GridOrigin", "GridSpacing", "GridStyle", "SnapMode"}),
            keys);
  // With six declarations, index 6 is one past the end and gives null.
  EXPECT_EQ(nullptr, r.GetDeclarationAt(keys.size()));
  // One file with the complete line is enough: GridModule.schema has none.
  EXPECT_EQ(1, r.AreDeclarationsComplete());
}

TEST(DeclaredWriteTest, AFileOfAnEarlierFolderHidesTheSameFileAndAKeyDeclaredTwiceIsReported) {
  DeclaredRepository fixture;
  const std::string development = fixture.dir / "development";
  std::filesystem::create_directories(development);
  // This copy declares GridSpacing alone, with minimum 0. A write of 0.1 is therefore taken here,
  // though the other folder's minimum of 0.5 would refuse it, and GridStyle disappears because
  // files are hidden whole, not merged key by key.
  WriteFile(development + "/GridModule.schema",
            "# zel-schema 1\n.repository = string \"Velmora\"\nGridSpacing = double 1\n.summary = string \"new\"\n"
            ".min = double 0\n");
  // The bad fifth line is reported with its place, but the SnapMode declared above it still
  // counts.
  WriteFile(development + "/Again.schema",
            "# zel-schema 1\n.repository = string \"Velmora\"\nSnapMode = double 1\n.summary = string \"again\"\n"
            "Bad line\n");
  zel::test::DiagnosticCapture diagnostics;
  ZELSettingRepository& r = fixture.Open(development + ":" + fixture.schemas);
  EXPECT_EQ(0, WriteDoubles(r, "GridSpacing", {0.1}));  // the development copy's limits
  EXPECT_EQ(nullptr, r.GetDeclaration("GridStyle"));    // the installed copy is hidden
  const ZELSettingDeclaration* snap = r.GetDeclaration("SnapMode");
  ASSERT_NE(nullptr, snap);
  EXPECT_STREQ("again", snap->GetSummary());  // the first folder's, in file name order
  EXPECT_TRUE(diagnostics.Contains(development + "/Again.schema:5: "));
  EXPECT_TRUE(diagnostics.Contains("SnapMode is declared again by " + fixture.schemas + "/Controller.schema:5"));
}

TEST(DeclaredWriteTest, FirstWritesOnSeveralThreadsReadTheDeclarationsOnce) {
  DeclaredRepository fixture;
  // Again.schema sorts before GridModule.schema, so GridMode is declared twice and a read of the
  // folder reports it once. The number of reports thus tells how often the files were read.
  WriteFile(fixture.schemas + "/Again.schema",
            "# zel-schema 1\n.repository = string \"Velmora\"\nGridMode = int 0\n.summary = string \"again\"\n");
  zel::test::DiagnosticCapture diagnostics;
  ZELSettingRepository& r = fixture.Open();
  constexpr int kThreads = 8;
  // Each thread writes only its own element, so no lock is needed; -1 marks a result that was
  // never set.
  std::vector<long> refused(kThreads, -1), taken(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const double tiny = 0.1;
      // The modes 0 and 1 fit both declarations of GridMode, the one without choices and the one
      // with off and follow.
      const int mode = t % 2;
      // A refusal proves that this thread saw the declarations: had it gone ahead without them,
      // 0.1 would have been taken.
      refused[t] = r.WriteSetting(ZELSettingKey("GridSpacing"), &tiny, 1);
      taken[t] = r.WriteSetting(ZELSettingKey("GridMode"), &mode, 1);
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(ZELSettingStatus_NotAsDeclared, refused[t]);
    EXPECT_EQ(0, taken[t]);
  }
  int again = 0;
  for (const std::string& message : diagnostics.messages())
    again += message.find("declared again") != std::string::npos;
  EXPECT_EQ(1, again);  // the files were read once
}

// A child made by fork() while another thread of its parent reads the declarations holds no
// lock of that read: its first write reads them itself (the child is killed after 10 s).
TEST(DeclaredWriteTest, AChildForkedWhileAnotherThreadReadsTheDeclarationsReadsThemItself) {
  DeclaredRepository fixture;
  zel::testing::FaultEnv faults;
  ZELSettingRepository& r = fixture.Open("", &faults);
  // The first promise reports that the reader has arrived in the folder listing; the second lets
  // it go on.
  std::promise<void> inside, goOn;
  std::shared_future<void> released = goOn.get_future().share();
  // The hook holds the reader inside its first folder listing. It may run only once, since a
  // second set_value on the same promise throws.
  faults.RunAtCall(
      1,
      [&] {
        inside.set_value();
        released.wait();
      },
      zel::testing::FileCall::ListFolder);
  std::thread reader([&] {
    const double spacing = 5;
    EXPECT_EQ(0, r.WriteSetting("GridSpacing", &spacing, 1));
  });
  // Without this wait the fork could come before the reader has begun, and the test would pass
  // without meeting the case.
  inside.get_future().wait();  // the reader holds the read of the declarations
  // Only the forking thread lives on in the child. A lock held by the reader would never be
  // released there, so a write waiting for it would hang until the alarm.
  ZEL_EXPECT_IN_CHILD([&] {
    alarm(10);
    const double tiny = 0.1;
    EXPECT_EQ(ZELSettingStatus_NotAsDeclared, r.WriteSetting("GridSpacing", &tiny, 1));
  });
  // Released only after the child's check, so the reader is still in the middle of its read when
  // the process forks; its own write must then succeed as usual.
  goOn.set_value();
  reader.join();
}

}  // namespace
