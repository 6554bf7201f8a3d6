// The single-valued and fixed-list settings and the defaults a new controller materialises.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELUnicodeString.h"
#include "settings_catalogue.h"
#include "settings_test_support.h"

namespace {

using Access = ZELHVLSettingsTestAccess;
using zel::test::CallRecorder;
using zel::test::LoadNumber;
using zel::test::ScopedUnbound;
using zel::test::SettingsTest;
using zel::test::StoreNumber;
using Calls = std::vector<std::string>;

// Every scalar setting as its callers see it. sample differs from the default and is chosen to
// show a value squeezed into a narrower type (fractions for doubles, ints beyond 16 bits,
// negative shorts).
struct Scalar {
  const char* key;
  // The letter names the stored type: d for double, s for short, i for int. StoreNumber,
  // LoadNumber and the recorded calls use the same letters.
  char type;
  // Default and sample are held as double for all three types, which is exact for every int and
  // short, so one table can serve them all.
  double fallback;
  double sample;
  // Plain function pointers suffice because the lambdas from the macros below capture nothing.
  double (*get)(ZELHVLSettings&);
  void (*set)(ZELHVLSettings&, double, int);  // null where only a notifying setter exists
  bool takesInt;                              // the setter has a trailing int
};

#define GET(getter) [](ZELHVLSettings& s) { return static_cast<double>(s.getter()); }
// Expands to two initialisers, the setter lambda and the true for takesInt, so it has to stand
// last in a row. The cast to T means a sample must fit the setter's type.
#define SET(T, setter) [](ZELHVLSettings& s, double v, int flag) { s.setter(static_cast<T>(v), flag); }, true
// For setters without a trailing int: the flag is dropped and takesInt becomes false, which keeps
// the row out of the trailing-int test.
#define SET1(T, setter) [](ZELHVLSettings& s, double v, int) { s.setter(static_cast<T>(v)); }, false
#define NOSET nullptr, false

// The samples make a wrong type visible: 70000 squeezed into 16 bits would come back as 4464. The
// double samples, such as 0.125 and 70.5, are exact in binary, so the tests can compare with plain
// equality. Settings that share a default get different samples, as with 12.5 and 13.5 for the two
// spacings.
const Scalar kScalars[] = {
    {"TMDeviation", 'd', 0.001, 0.25, GET(GetTMDeviationValue), SET(double, SetTMDeviationValue)},
    {"TMSmoothingType", 'i', 0, 70000, GET(GetTMSmoothingType), SET(int, SetTMSmoothingType)},
    {"TMMergingDistance", 'd', 0.001, 0.125, GET(GetTMMergingDistanceValue), SET(double, SetTMMergingDistanceValue)},
    {"TMTolerantLayDownState", 'i', 0, 1, GET(GetTMTolerantLayDownState), SET(int, SetTMTolerantLayDownState)},
    {"AxisLineVisuOption", 's', 1, -3, GET(GetAxisLineVisuOption), SET(short, SetAxisLineVisuOption)},
    {"WorkOnSupport3DLabelsUnit", 'd', 1.0, 2.5, GET(GetWorkOnSupport3DLabelsUnit),
     SET(double, SetWorkOnSupport3DLabelsUnit)},
    {"WorkOnSupport3DClippingFactor", 'd', 5.0, 7.5, GET(GetWorkOnSupport3DClippingFactor),
     SET(double, SetWorkOnSupport3DClippingFactor)},
    {"WorkOnSupport3DNbMaxLine", 'd', 70.0, 70.5, GET(GetWorkOnSupport3DNbMaxLine),
     SET(double, SetWorkOnSupport3DNbMaxLine)},
    {"WorkOnSupportFeaturizationMode", 'i', 1, 2, GET(GetWorkOnSupportFeaturizationMode),
     SET(int, SetWorkOnSupportFeaturizationMode)},
    {"WorkOnSupportHSpacing", 'd', 100.0, 12.5, GET(GetWorkOnSupportHSpacing), SET(double, SetWorkOnSupportHSpacing)},
    {"WorkOnSupportHGraduation", 'i', 10, 40000, GET(GetWorkOnSupportHGraduation),
     SET(int, SetWorkOnSupportHGraduation)},
    {"WorkOnSupportVSpacing", 'd', 100.0, 13.5, GET(GetWorkOnSupportVSpacing), SET(double, SetWorkOnSupportVSpacing)},
    {"WorkOnSupportVGraduation", 'i', 10, 7, GET(GetWorkOnSupportVGraduation), SET(int, SetWorkOnSupportVGraduation)},
    {"WorkOnSupportDistortionsAutorisation", 'i', 0, 1, GET(GetWorkOnSupportDistortionsAutorisation),
     SET(int, SetWorkOnSupportDistortionsAutorisation)},
    {"SectionComponentsVisibility", 'i', 1, 0, GET(GetSectionComponentsVisibility), NOSET},
    {"SectionSelectiveLoadingMode", 'i', 0, 2, GET(GetSectionSelectiveLoadingMode), NOSET},
    {"HVLTempAnalysisDefaultBehavior", 'i', 0, 1, GET(GetTempAnalysisDefaultBehavior),
     SET1(int, SetTempAnalysisDefaultBehavior)},
    {"GroupInputOption", 's', 0, -2, GET(GetGroupInputOption), SET(short, SetGroupInputOption)},
    {"SplitAutomaticExtrapolationMode", 's', 1, -1, GET(GetSplitAutomaticExtrapolationMode),
     SET1(short, SetSplitAutomaticExtrapolationMode)},
    {"RepeatLinePtPtMode", 'i', 0, 1, GET(GetRepeatLinePtPtMode), SET1(int, SetRepeatLinePtPtMode)},
    {"UpdateErrorMS", 'i', 0, 100000, GET(GetUpdateErrorMS), SET1(int, SetUpdateErrorMS)},
    {"InterruptMode", 'i', 0, 1, GET(GetInterruptMode), SET1(int, SetInterruptMode)},
    {"SnapMode", 'i', 1, 2, GET(IsWorkOnSupportSnapOn), NOSET},  // the stored 2, not reduced to 1
    {"HVLKeepMode", 'i', 0, 3, GET(GetRealKeepMode), NOSET},
};

// These keys have a default that their getters answer, yet a fresh repository must hold no value
// for them. They are also rows of kScalars, where the default itself is checked.
const char* const kNotMaterialised[] = {"SplitAutomaticExtrapolationMode",
                                        "RepeatLinePtPtMode",
                                        "UpdateErrorMS",
                                        "InterruptMode",
                                        "SnapMode",
                                        "HVLKeepMode"};

// Builds one line in the recorder's format, for example "Write TMDeviation d1" for a single
// double.
std::string Call(const char* call, const char* key, char type, long count) {
  return std::string(call) + " " + key + " " + type + std::to_string(count);
}

// A null entry becomes the text "<null>", so a failed string allocation can be compared like any
// other label. The list itself must be non-null and hold at least count entries.
std::vector<std::string> Texts(ZELUnicodeString** list, int count = 3) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.emplace_back(list[i] ? static_cast<const char*>(*list[i]) : "<null>");
  return texts;
}

// Frees what the label getter handed out: the strings first, then the array. Null arrays and null
// entries are both fine, so the failure tests can call it on every outcome.
void DeleteLabels(ZELUnicodeString** labels) {
  if (!labels) return;
  for (int i = 0; i < 3; ++i) delete labels[i];
  delete[] labels;
}

std::vector<std::string> StoredLabels(ZELSettingRepository* repository) {
  ZELUnicodeString a, b, c;
  ZELUnicodeString* labels[] = {&a, &b, &c};
  if (repository->ReadSetting("WorkOnSupport3DLabelList", labels, 3) != 0) return {"<none>"};
  return Texts(labels);
}

std::vector<double> StoredSpacings(ZELSettingRepository* repository) {
  // The -1 filler is not a spacing used by any test, so an entry the read did not fill would show
  // up in the comparison. A failed read gives an empty vector.
  std::vector<double> spacings(3, -1.0);
  if (repository->ReadSetting("WorkOnSupport3DPrimarySpacings", spacings.data(), 3) != 0) return {};
  return spacings;
}

void StoreLists(ZELSettingRepository* repository, std::vector<const char*> texts, std::vector<double> spacings) {
  // All strings are built before any address is taken; growing this vector afterwards would move
  // them and leave the pointers below dangling.
  std::vector<ZELUnicodeString> strings(texts.begin(), texts.end());
  std::vector<ZELUnicodeString*> labels;
  for (ZELUnicodeString& s : strings) labels.push_back(&s);
  // A failed assertion returns from this helper only, and the calling test goes on.
  ASSERT_EQ(0, repository->WriteSetting("WorkOnSupport3DLabelList", labels.data(), 3));
  ASSERT_EQ(0, repository->WriteSetting("WorkOnSupport3DPrimarySpacings", spacings.data(), 3));
}

class CatalogueTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the controller is touched.
    if (HasFatalFailure()) return;
    settings_ = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, settings_);
    repository_ = Access::Repository();
    ASSERT_NE(nullptr, repository_);
  }

  // Stores directly through the repository and not through the setters, which also covers the keys
  // whose only setter notifies. Nothing is committed or saved here.
  void StoreSamples() {
    for (const Scalar& s : kScalars) ASSERT_EQ(0, StoreNumber(repository_, s.key, s.type, s.sample)) << s.key;
    StoreLists(repository_, {"A", "B", "C"}, {1.5, 2.5, 3.5});
  }

  ZELHVLSettings* settings_ = nullptr;
  ZELSettingRepository* repository_ = nullptr;
};

TEST_F(CatalogueTest, EachScalarRoundTripsThroughItsOwnKeyAndType) {
  CallRecorder recorder;
  for (const Scalar& s : kScalars) {
    SCOPED_TRACE(s.key);
    if (s.set) {
      s.set(*settings_, s.sample, 0);
      EXPECT_EQ(Calls{Call("Write", s.key, s.type, 1)}, recorder.Take()) << "a plain setter only writes";
    } else {
      // Rows without a plain setter get their value straight from the repository, so that their
      // getter is still tested.
      ASSERT_EQ(0, StoreNumber(repository_, s.key, s.type, s.sample));
      // Discards the direct write, so the next Take holds the getter's read alone.
      recorder.Take();
    }
    EXPECT_EQ(s.sample, s.get(*settings_));
    // One read under the expected key and type letter: a getter using a neighbour's key or a wider
    // type fails here even if the value happens to match.
    EXPECT_EQ(Calls{Call("Read", s.key, s.type, 1)}, recorder.Take());
    double stored = 0;
    // Reading the same key outside the controller shows that getter and setter do not merely agree
    // on a wrong key.
    EXPECT_EQ(0, LoadNumber(repository_, s.key, s.type, stored));
    EXPECT_EQ(s.sample, stored);
    // Drops the read made by this check before the next row is measured.
    recorder.Take();
  }
}

TEST_F(CatalogueTest, GettersAnswerTheirDefaultsWhereNothingIsStored) {
  // The samples differ from the defaults, so Reset has something to drop; without them the test
  // would pass on an untouched repository.
  StoreSamples();
  settings_->Reset();  // drops every user value; the admin layer is empty
  for (const Scalar& s : kScalars) {
    // A key the controller materialised still holds its default in the repository, never a user value.
    double stored = 0;
    // Both outcomes are allowed: the key may be absent, or present with its default. In either
    // case the getter must answer the default.
    if (LoadNumber(repository_, s.key, s.type, stored) == 0) {
      EXPECT_EQ(s.fallback, stored) << s.key;
    }
    EXPECT_EQ(s.fallback, s.get(*settings_)) << s.key;
  }
}

TEST_F(CatalogueTest, TheTrailingIntOfASetterChangesNothing) {
  for (const Scalar& s : kScalars) {
    if (!s.takesInt) continue;
    for (int flag : {0, 1, -1, 12345}) {
      SCOPED_TRACE(std::string(s.key) + " with " + std::to_string(flag));
      // Puts the default back before each flag. Otherwise the sample left by the previous flag
      // would satisfy the last check even if this setter call wrote nothing.
      s.set(*settings_, s.fallback, 0);
      // Created after the preparing write, so that only the call under test is recorded.
      CallRecorder recorder;
      s.set(*settings_, s.sample, flag);
      EXPECT_EQ(Calls{Call("Write", s.key, s.type, 1)}, recorder.Take());
      EXPECT_EQ(s.sample, s.get(*settings_));
    }
  }
}

TEST_F(CatalogueTest, SixteenBitSettingsKeepTheirSign) {
  for (const Scalar& s : kScalars) {
    if (s.type != 's') continue;
    // Covers both ends of the 16-bit range as well as small negatives and zero.
    for (short value : {short{-1}, short{-3}, short{-32768}, short{32767}, short{0}}) {
      SCOPED_TRACE(std::string(s.key) + " = " + std::to_string(value));
      // No null check is needed, as all the short rows have a plain setter.
      s.set(*settings_, value, 0);
      EXPECT_EQ(value, s.get(*settings_));
      int widened = 0;
      // Reads the short as an int to see its sign in the store: -1 must come back as -1, where an
      // unsigned 16-bit value would give 65535.
      EXPECT_EQ(0, repository_->ReadSetting(s.key, &widened, 1));
      EXPECT_EQ(value, widened) << "the store holds the signed value";
    }
  }
}

TEST_F(CatalogueTest, WithoutARepositoryGettersAnswerDefaultsAndSettersWriteNothing) {
  StoreSamples();
  // Starts after the samples are stored and outlives the inner block, so it sees all calls made
  // while the controller has no repository.
  CallRecorder recorder;
  {
    ScopedUnbound unbound;
    for (const Scalar& s : kScalars) {
      EXPECT_EQ(s.fallback, s.get(*settings_)) << s.key;
      // Sets the default and not the sample: a write that slipped through would replace the stored
      // sample and be caught by the checks after the block.
      if (s.set) s.set(*settings_, s.fallback, 1);
    }
    ZELUnicodeString** labels = settings_->GetWorkOnSupport3DLabels();
    ASSERT_NE(nullptr, labels);
    EXPECT_EQ((std::vector<std::string>{"X", "Y", "Z"}), Texts(labels));
    // Writing X, Y, Z over the stored A, B, C serves the same purpose for the lists.
    settings_->SetWorkOnSupport3DLabels(labels, 0);
    DeleteLabels(labels);

    double* spacings = settings_->GetWorkOnSupport3DPrimarySpacings();
    ASSERT_NE(nullptr, spacings);
    EXPECT_EQ((std::vector<double>{100.0, 100.0, 100.0}), std::vector<double>(spacings, spacings + 3));
    settings_->SetWorkOnSupport3DPrimarySpacings(spacings, 0);
    delete[] spacings;

    // Materialising without a repository must still answer S_OK, which is 0.
    EXPECT_EQ(0, settings_->InitKRTSettings());
  }
  // Taken before the reads below, so the empty list speaks only for the unbound phase.
  EXPECT_EQ(Calls{}, recorder.Take());
  for (const Scalar& s : kScalars) EXPECT_EQ(s.sample, s.get(*settings_)) << s.key;
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), StoredLabels(repository_));
  EXPECT_EQ((std::vector<double>{1.5, 2.5, 3.5}), StoredSpacings(repository_));
}

TEST_F(CatalogueTest, FixedListsAreReadIntoNewArraysAndWrittenAsThreeEntries) {
  ZELUnicodeString a("A"), b("B"), c("C"), d("D");
  // The fourth entry is bait: only three may reach the repository, as the S3 and d3 in the
  // expected calls show.
  ZELUnicodeString* four[] = {&a, &b, &c, &d};
  double spacings[] = {1.5, 2.5, 3.5, 4.5};

  // The flags include 4 and -1, so a setter that took the trailing int for a length would write a
  // different count.
  for (int flag : {0, 1, 4, -1}) {
    SCOPED_TRACE(flag);
    CallRecorder recorder;
    settings_->SetWorkOnSupport3DLabels(four, flag);
    settings_->SetWorkOnSupport3DPrimarySpacings(spacings, flag);
    EXPECT_EQ((Calls{"Write WorkOnSupport3DLabelList S3", "Write WorkOnSupport3DPrimarySpacings d3"}), recorder.Take());
  }
  EXPECT_EQ("A", std::string(a)) << "the caller's strings are left alone";

  CallRecorder recorder;
  ZELUnicodeString** first = settings_->GetWorkOnSupport3DLabels();
  ZELUnicodeString** second = settings_->GetWorkOnSupport3DLabels();
  double* read = settings_->GetWorkOnSupport3DPrimarySpacings();
  EXPECT_EQ((Calls{"Read WorkOnSupport3DLabelList S3", "Read WorkOnSupport3DLabelList S3",
                   "Read WorkOnSupport3DPrimarySpacings d3"}),
            recorder.Take());
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  ASSERT_NE(nullptr, read);
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Texts(first));
  // Compares addresses and not texts. Shared strings would be freed twice by the two DeleteLabels
  // calls below.
  EXPECT_NE(first[0], second[0]) << "each call hands out strings of its own";
  EXPECT_EQ((std::vector<double>{1.5, 2.5, 3.5}), std::vector<double>(read, read + 3));
  DeleteLabels(first);
  DeleteLabels(second);
  delete[] read;
}

struct LabelAllocationFailure {
  const char* name;
  int nth;  // 1: the array, 2-4: the strings in order
  // An empty vector stands for the case where the array itself is missing and the getter answers
  // null.
  std::vector<std::string> labels;
  friend void PrintTo(const LabelAllocationFailure& c, std::ostream* out) { *out << c.name; }
};

class LabelAllocationTest : public CatalogueTest, public ::testing::WithParamInterface<LabelAllocationFailure> {};

TEST_P(LabelAllocationTest, AStringThatCannotBeMadeIsANullEntryAndAMissingArrayIsNull) {
  StoreLists(repository_, {"A", "B", "C"}, {1.5, 2.5, 3.5});
  // Armed directly before the call and switched off with 0 directly after, so the count starts at
  // the getter's first allocation and the checks that follow are unaffected.
  zel::testing::FailAllocation(GetParam().nth);
  ZELUnicodeString** labels = settings_->GetWorkOnSupport3DLabels();
  zel::testing::FailAllocation(0);
  if (GetParam().labels.empty()) {
    EXPECT_EQ(nullptr, labels);
  } else {
    ASSERT_NE(nullptr, labels);
    EXPECT_EQ(GetParam().labels, Texts(labels));
  }
  // Runs for both outcomes, since a null array is accepted.
  DeleteLabels(labels);
}

// The string at index i is allocation i + 2, because the array comes first. The remaining entries
// must still carry their stored values: with the second string missing, A and C are read around
// the gap.
INSTANTIATE_TEST_SUITE_P(Failures, LabelAllocationTest,
                         ::testing::Values(LabelAllocationFailure{"Array", 1, {}},
                                           LabelAllocationFailure{"FirstString", 2, {"<null>", "B", "C"}},
                                           LabelAllocationFailure{"SecondString", 3, {"A", "<null>", "C"}},
                                           LabelAllocationFailure{"ThirdString", 4, {"A", "B", "<null>"}}),
                         [](const ::testing::TestParamInfo<LabelAllocationFailure>& test) { return test.param.name; });

TEST_F(CatalogueTest, SpacingsThatCannotBeAllocatedAreNull) {
  // The array is the getter's only allocation, as the doubles live inside it, so there is a single
  // case to fail.
  zel::testing::FailAllocation(1);
  double* spacings = settings_->GetWorkOnSupport3DPrimarySpacings();
  zel::testing::FailAllocation(0);
  EXPECT_EQ(nullptr, spacings);
  // Does nothing when the test passes, and frees the array if the getter returned one after all.
  delete[] spacings;
}

TEST_F(CatalogueTest, ANewRepositoryHoldsEveryMaterialisedDefaultCommittedAndNothingElse) {
  repository_->Rollback();  // the defaults must already be the committed state
  for (const zel::test::MaterialisedKey& key : zel::test::kMaterialisedKeys) {
    SCOPED_TRACE(key.key);
    // The label list is the one string key here; the remaining keys are numbers, told apart by a
    // count of 3 or 1.
    if (key.type == 'S') {
      EXPECT_EQ((std::vector<std::string>{"X", "Y", "Z"}), StoredLabels(repository_));
    } else if (key.count == 3) {
      EXPECT_EQ(std::vector<double>(3, key.number), StoredSpacings(repository_));
    } else {
      // Starts at -1 so that a failed read cannot look like a default of 0.
      double stored = -1;
      EXPECT_EQ(0, LoadNumber(repository_, key.key, key.type, stored));
      EXPECT_EQ(key.number, stored);
    }
  }
  for (const char* key : kNotMaterialised) {
    int ignored = 0;
    // A non-zero result means the repository has no value to give, which a getter would hide
    // behind its default.
    EXPECT_NE(0, repository_->ReadSetting(key, &ignored, 1)) << key;
  }
  // Walks the whole catalogue, so an entry added later without a default is checked too.
  for (const zel::settings::CatalogueEntry& entry : zel::settings::kCatalogue) {
    if (entry.hasDefault) continue;
    int ignored = 0;
    EXPECT_NE(0, repository_->ReadSetting(entry.key, &ignored, 1)) << entry.key;
  }
}

TEST_F(CatalogueTest, MaterialisingAgainChangesNoStoredValue) {
  StoreSamples();
  CallRecorder recorder;
  EXPECT_EQ(0, settings_->InitKRTSettings());
  // The calls are the same as on an empty repository: stored values survive because they are read
  // and written back, not because their keys are skipped.
  EXPECT_EQ(zel::test::MaterialisingCalls(), recorder.Take());
  for (const Scalar& s : kScalars) EXPECT_EQ(s.sample, s.get(*settings_)) << s.key;
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), StoredLabels(repository_));
  EXPECT_EQ((std::vector<double>{1.5, 2.5, 3.5}), StoredSpacings(repository_));
}

struct MaterialiseFailure {
  const char* name;
  int nth;  // allocations in order: the label array, its three strings, the spacing array
  // The one list key whose write must be absent from the expected calls; the other list and the
  // scalars are still written.
  const char* unwritten;
  bool unread;  // the list's array is missing, so there is nothing to read into
  friend void PrintTo(const MaterialiseFailure& c, std::ostream* out) { *out << c.name; }
};

class MaterialiseAllocationTest : public CatalogueTest, public ::testing::WithParamInterface<MaterialiseFailure> {};

TEST_P(MaterialiseAllocationTest, AListThatCannotBeBuiltInFullIsLeftAsItWas) {
  StoreLists(repository_, {"A", "B", "C"}, {1.5, 2.5, 3.5});
  CallRecorder recorder;
  // The count runs across the whole of InitKRTSettings. The labels use allocations 1 to 4 and are
  // built before the spacings, which therefore come fifth.
  zel::testing::FailAllocation(GetParam().nth);
  // S_OK is expected although one list is skipped; only the recorded calls and the stored values
  // show the difference.
  EXPECT_EQ(0, settings_->InitKRTSettings());
  zel::testing::FailAllocation(0);
  EXPECT_EQ(zel::test::MaterialisingCalls(GetParam().unwritten, GetParam().unread), recorder.Take());
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), StoredLabels(repository_));
  EXPECT_EQ((std::vector<double>{1.5, 2.5, 3.5}), StoredSpacings(repository_));
}

// A missing array means neither read nor write for that list. A missing label still lets the list
// be read, and only the write is dropped.
INSTANTIATE_TEST_SUITE_P(Failures, MaterialiseAllocationTest,
                         ::testing::Values(MaterialiseFailure{"LabelArray", 1, "WorkOnSupport3DLabelList", true},
                                           MaterialiseFailure{"FirstLabel", 2, "WorkOnSupport3DLabelList", false},
                                           MaterialiseFailure{"SecondLabel", 3, "WorkOnSupport3DLabelList", false},
                                           MaterialiseFailure{"ThirdLabel", 4, "WorkOnSupport3DLabelList", false},
                                           MaterialiseFailure{"SpacingArray", 5, "WorkOnSupport3DPrimarySpacings",
                                                              true}),
                         [](const ::testing::TestParamInfo<MaterialiseFailure>& test) { return test.param.name; });

// Stored values met by a new process: construction keeps them, and what one session saves the
// next one reads. The parent never touches the controller, so each child starts fresh.
using CatalogueProcessTest = SettingsTest;

std::string FileLine(const Scalar& s) {
  const char* type = s.type == 'd' ? "double" : s.type == 's' ? "short" : "int";
  char value[64];
  // Seventeen significant digits are enough to restore any double exactly, while whole numbers
  // print without a point. The first row gives "TMDeviation = double 0.25".
  std::snprintf(value, sizeof value, "%.17g", s.sample);
  return std::string(s.key) + " = " + type + " " + value + "\n";
}

void ExpectSamples(ZELHVLSettings& settings) {
  for (const Scalar& s : kScalars) EXPECT_EQ(s.sample, s.get(settings)) << s.key;
  ZELUnicodeString** labels = settings.GetWorkOnSupport3DLabels();
  ASSERT_NE(nullptr, labels);
  // The quotes inside the second label check that a string is escaped on saving and unescaped on
  // loading.
  EXPECT_EQ((std::vector<std::string>{"A", "B \"b\"", "C"}), Texts(labels));
  DeleteLabels(labels);
  double* spacings = settings.GetWorkOnSupport3DPrimarySpacings();
  ASSERT_NE(nullptr, spacings);
  // 0.1 has no exact binary form, so equality holds only if the very same double comes back from
  // the file.
  EXPECT_EQ((std::vector<double>{1.5, 2.5, 0.1}), std::vector<double>(spacings, spacings + 3));
  delete[] spacings;
}

TEST_F(CatalogueProcessTest, ConstructionKeepsTheValuesAFileHolds) {
  std::string file = "# zel-settings 1\n";
  for (const Scalar& s : kScalars) file += FileLine(s);
  // Two layers of escaping meet here: in the file the second label reads "B \"b\"", with the
  // backslashes belonging to the file format.
  file += "WorkOnSupport3DLabelList = string \"A\" \"B \\\"b\\\"\" \"C\"\n";
  file += "WorkOnSupport3DPrimarySpacings = double 1.5 2.5 0.1\n";
  // The file has to exist before the child starts, because the controller opens its repository
  // when it is first built.
  zel::test::WriteFile(UserFile(), file);

  EXPECT_EQ(0, zel::test::RunInChild([] {
              ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
              ASSERT_NE(nullptr, settings);
              ExpectSamples(*settings);
            }));
}

TEST_F(CatalogueProcessTest, WhatOneSessionSavesTheNextReads) {
  EXPECT_EQ(0, zel::test::RunInChild([] {
              ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
              ASSERT_NE(nullptr, settings);
              for (const Scalar& s : kScalars) {
                if (s.set)
                  s.set(*settings, s.sample, 0);
                else
                  ASSERT_EQ(0, StoreNumber(Access::Repository(), s.key, s.type, s.sample));
              }
              ZELUnicodeString a("A"), b("B \"b\""), c("C");
              ZELUnicodeString* labels[] = {&a, &b, &c};
              settings->SetWorkOnSupport3DLabels(labels);
              double spacings[] = {1.5, 2.5, 0.1};
              settings->SetWorkOnSupport3DPrimarySpacings(spacings);
              // Without this call the values would end with the child's memory, and the next child
              // would find only defaults.
              settings->Save();
            }));
  // A second process shares no memory with the first, so the samples can only come from what was
  // saved.
  EXPECT_EQ(0, zel::test::RunInChild([] {
              ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
              ASSERT_NE(nullptr, settings);
              ExpectSamples(*settings);
            }));
}

// The command-line tool lists every catalogue key, also those with no default.
TEST(Catalogue, ListsTheVariableListsAndTheirSizesWithoutDefaults) {
  struct Expected {
    const char* key;
    zel::settings::SettingType type;
    int count;
  };
  using enum zel::settings::SettingType;
  // Each size key is a single int, while a count of 0 marks the list beside it as having no fixed
  // length.
  for (const Expected& e :
       {Expected{"AdminSectionNameListSize", Int, 1}, Expected{"AdminSectionNameList", String, 0},
        Expected{"UserSectionNameListSize", Int, 1}, Expected{"UserSectionNameList", String, 0},
        Expected{"SectionSearchFavoritesNamesSize", Int, 1}, Expected{"SectionSearchFavoritesNames", String, 0},
        Expected{"SectionSearchFavoritesQueriesSize", Int, 1}, Expected{"SectionSearchFavoritesQueries", String, 0}}) {
    const zel::settings::CatalogueEntry* entry = zel::settings::FindEntry(e.key);
    // Fatal, because the lines below dereference the entry.
    ASSERT_NE(nullptr, entry) << e.key;
    EXPECT_EQ(e.type, entry->type) << e.key;
    EXPECT_EQ(e.count, entry->count) << e.key;
    EXPECT_FALSE(entry->hasDefault) << e.key;
    // Step 0 keeps these keys out of InitKRTSettings. Otherwise a string entry with count 0 would
    // be treated as a fixed list.
    EXPECT_EQ(0, entry->step) << e.key;
  }
}

}  // namespace
