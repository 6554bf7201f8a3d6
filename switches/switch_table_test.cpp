// Every switch against what it must answer, each case in a fresh process: with nothing defined,
// with only its own variable defined, and with every other variable defined but its own.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ZELSrmEnvValueManager.h"
#include "ZELUILevelManager.h"
#include "ZELUnicodeString.h"
#include "switch_probes.h"
#include "switch_table.h"
#include "zel_test_support.h"

namespace {

using M = ZELSrmEnvValueManager;
using zel::switches::test::EnvLookup;
using zel::switches::test::LookupRecorder;

// What decides a switch's answer. AnswerWhen, OwnValue, ExpectLookupsOfFirstCall and the table
// test all branch on it, so a new kind has to be considered in each of them.
enum class Follows {
  Presence,  // 1 when the variable was defined at the first call, for good
  Absence,   // 1 when the variable was NOT defined at the first call, for good
  Nothing,   // always 1; the variable listed is one spelt like the getter, which must not count
  Level,     // ZELUILevelManager's answer at every call; the variable listed is the one it reads
};

struct Contract {
  // Also becomes the test's name in the suite, so it must be unique and hold only letters, digits
  // and underscores.
  const char* getter;
  // The table test finds the library's row by this address, not by the name.
  short (*ask)();
  Follows follows;
  // Must not be null even for a constant switch, since RunScenario sets and unsets it for every
  // row.
  const char* variable;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Contract's namespace;
// without it a failing row would be printed as raw bytes.
void PrintTo(const Contract& c, std::ostream* out) { *out << c.getter; }

// Makes the name and the address from one token, so the two cannot disagree:
// GETTER(KRT_SILHOUETTE) gives "KRT_SILHOUETTE", &M::KRT_SILHOUETTE.
#define GETTER(name) #name, &M::name
// Written out from the switches' contract, independently of the library's own table.
const Contract kContracts[] = {
    {GETTER(DEBUG_3DCURVEOFFSET), Follows::Presence, "KRT_3DCURVEOFFSET_DEBUG"},
    {GETTER(DEBUG_SWEEPVAR), Follows::Presence, "KRTADSW_DEBUG"},
    {GETTER(ORVANEGI02), Follows::Presence, "OrvaneGI02"},
    {GETTER(SWEEPVAR_EDITSECTION), Follows::Presence, "KRTADSW_EDITSECTION"},
    {GETTER(KRT_RUN_AS_R18), Follows::Nothing, "KRT_RUN_AS_R18"},
    {GETTER(KRT_RUN_AS_R19), Follows::Nothing, "KRT_RUN_AS_R19"},
    {GETTER(KRT_2D_VISUALIZATION_MODE), Follows::Nothing, "KRT_2D_VISUALIZATION_MODE"},
    {GETTER(KRT_CIRCLE2PTSRADIUSDIRECTION), Follows::Nothing, "KRT_CIRCLE2PTSRADIUSDIRECTION"},
    {GETTER(KRT_CRVPAR_GEO_SMOOTH), Follows::Nothing, "KRT_CRVPAR_GEO_SMOOTH"},
    {GETTER(KRT_CTXCOMPASSDIR), Follows::Nothing, "KRT_CTXCOMPASSDIR"},
    {GETTER(KRT_ENHANCED_JOIN_DIAGNOSIS), Follows::Nothing, "KRT_ENHANCED_JOIN_DIAGNOSIS"},
    {GETTER(KRT_SWEEPTWISTMANAGEMENTIMPROVED), Follows::Nothing, "KRT_SWEEPTWISTMANAGEMENTIMPROVED"},
    {GETTER(KRT_SPLINE_WILSONF), Follows::Presence, "KRT_SPLINE_WILSONF"},
    {GETTER(KRT_SECTION_PROJECT), Follows::Level, "ZEL_UI_KRT_SECTION_PROJECT"},
    {GETTER(KRT_SECTION_PROJECT2), Follows::Level, "ZEL_UI_KRT_SECTION_PROJECT2"},
    {GETTER(KRT_SECTION_LOWINT), Follows::Presence, "KRT_SECTION_LOWINT"},
    {GETTER(KRT_SECTION_INTERSECTION_COLOR_PROPAGATION), Follows::Presence,
     "KRT_SECTION_INTERSECTION_COLOR_PROPAGATION"},
    {GETTER(KRT_ROUGHOFFSET_NOLIMIT), Follows::Presence, "KRT_ROUGHOFFSET_NOLIMIT"},
    {GETTER(KRT_ContextualFeaturesAggregation), Follows::Absence, "KRT_NO_CONTEXTUAL_FEATURES"},
    {GETTER(KRT_ROUGHOFFSET_THINPARTS), Follows::Presence, "KRT_ROUGHOFFSET_THINPARTS"},
    {GETTER(KRT_DIST_ANALYSIS_LIGHT), Follows::Presence, "KRT_DIST_ANALYSIS_LIGHT"},
    {GETTER(KRT_RUN_AS_R20), Follows::Presence, "KRT_RUN_AS_R20"},
    {GETTER(KRT_RUN_AS_R21), Follows::Presence, "KRT_RUN_AS_R21"},
    {GETTER(KRT_RUN_AS_V6_Fill), Follows::Presence, "KRT_RUN_AS_V6_Fill"},
    {GETTER(KRT_INPUTSDISPLAY), Follows::Presence, "KRT_INPUTSDISPLAY"},
    {GETTER(KRT_OGSTOGS_RETAINPICKSTATUS), Follows::Presence, "KRT_OGSTOGS_RETAINPICKSTATUS"},
    {GETTER(BNQ_FEATUREEXTENSIONWITHVISU), Follows::Nothing, "BNQ_FEATUREEXTENSIONWITHVISU"},
    {GETTER(KRT_TOOLSOPTIONAUTOEXPANDATOPEN), Follows::Presence, "KRT_TOOLSOPTION_AUTOEXPANDATOPEN"},
    {GETTER(KRT_BOUNDARY_FEATURIZATION), Follows::Presence, "KRT_BOUNDARY_FEATURIZATION"},
    {GETTER(DEBUG_KRT_CRVPAR_GEO_SMOOTH), Follows::Presence, "KRT_CRVPAR_GEO_SMOOTH_DEBUG"},
    {GETTER(DIABOLO_PREVIEW_BEHAVIOR_FOR_PELSKA), Follows::Presence, "DIABOLO_PREVIEW_BEHAVIOR_FOR_PELSKA"},
    {GETTER(KRT_CURVEPAR_LAW_REPETITION), Follows::Presence, "KRT_CURVEPAR_LAW_REPETITION"},
    {GETTER(ZELCompositesHFR18SP2), Follows::Presence, "ZELCompositesHFR18SP2"},
    {GETTER(VNR_SWEEP_DEFAULT_CANONICAL_MODE), Follows::Presence, "VNR_SWEEP_DEFAULT_CANONICAL_MODE"},
    {GETTER(VNR_FILL_CANONICAL_MODE), Follows::Presence, "VNR_FILL_CANONICAL_MODE"},
    {GETTER(KRT_SILHOUETTE), Follows::Presence, "KRT_SILHOUETTE"},
};
#undef GETTER

// True for the switches that consult the environment once and keep the answer. Level is left out
// because its answer may change from call to call.
bool Reads(const Contract& c) { return c.follows == Follows::Presence || c.follows == Follows::Absence; }

// Every variable that any switch might wrongly read: all the listed ones and every getter's name.
std::set<std::string> AllNames() {
  // A set, because in many rows the variable and the getter share one name. DEBUG_SWEEPVAR, by
  // contrast, adds two: its own name and KRTADSW_DEBUG.
  std::set<std::string> names;
  for (const Contract& c : kContracts) {
    names.insert(c.variable);
    names.insert(c.getter);
  }
  return names;
}

// For a constant switch, "own" means the variable spelt like its getter.
enum class Scenario { NothingDefined, OnlyOwnDefined, AllButOwnDefined };

// What the switch answers with its own variable defined (true) or not.
short AnswerWhen(const Contract& c, bool ownDefined) {
  switch (c.follows) {
    case Follows::Presence: return ownDefined ? 1 : 0;
    case Follows::Absence: return ownDefined ? 0 : 1;
    case Follows::Nothing: return 1;
    case Follows::Level: return ownDefined ? 1 : 0;  // the variable holds "1" when defined
  }
  // Reached only with a value outside the enum; -1 matches neither of the answers 0 and 1 that the
  // contract allows.
  return -1;
}

// Presence alone counts for the cached switches, so their variable holds "0".
const char* OwnValue(const Contract& c) { return c.follows == Follows::Level ? "1" : "0"; }

// Expects only the lookups of the first call, so RunScenario passes them on before it clears the
// recorder and asks again.
void ExpectLookupsOfFirstCall(const Contract& c, const std::vector<EnvLookup>& lookups) {
  if (Reads(c)) {
    // An assertion rather than an expectation: it leaves the function before lookups[0] is touched
    // in an empty list.
    ASSERT_EQ(1u, lookups.size()) << "a first call makes exactly one lookup";
    EXPECT_EQ(c.variable, lookups[0].name);
    EXPECT_FALSE(lookups[0].wantsValue) << "only presence counts; no value is fetched";
  } else if (c.follows == Follows::Nothing) {
    EXPECT_TRUE(lookups.empty()) << "a constant switch looks nothing up";
  } else {
    // How many lookups the level manager makes is left open; what counts is that there is at least
    // one and that each is for the listed variable.
    EXPECT_FALSE(lookups.empty());
    for (const EnvLookup& lookup : lookups) EXPECT_EQ(c.variable, lookup.name);
  }
}

// Changes the environment and settles the getter's answer, both for the whole process, so it must
// run where c.ask has not been called before.
void RunScenario(const Contract& c, Scenario scenario) {
  // Also removes what the process inherited, so a variable set in the shell that started the tests
  // cannot decide an answer.
  for (const std::string& name : AllNames()) unsetenv(name.c_str());
  // Catches a getter that reads the wrong name. For DEBUG_SWEEPVAR, the variable DEBUG_SWEEPVAR is
  // now "1" while KRTADSW_DEBUG stays undefined, and the answer must still be 0.
  if (scenario == Scenario::AllButOwnDefined)
    for (const std::string& name : AllNames())
      if (name != c.variable) setenv(name.c_str(), "1", 1);
  bool ownDefined = scenario == Scenario::OnlyOwnDefined;
  if (ownDefined) setenv(c.variable, OwnValue(c), 1);

  // Has to exist before the first call, the only one in which a cached switch may look anything
  // up.
  LookupRecorder recorder;
  const short first = AnswerWhen(c, ownDefined);
  EXPECT_EQ(first, c.ask()) << "first call";
  ExpectLookupsOfFirstCall(c, recorder.lookups());

  // Flip the switch's own variable after its first call.
  recorder.Clear();
  if (ownDefined)
    unsetenv(c.variable);
  else
    setenv(c.variable, OwnValue(c), 1);
  // With only its own variable defined, a Presence switch answers 1 and still 1 once the variable
  // is gone, while a Level switch goes from 1 to 0.
  const short later = c.follows == Follows::Level ? AnswerWhen(c, !ownDefined) : first;
  EXPECT_EQ(later, c.ask()) << "call after the environment changed";
  EXPECT_EQ(later, c.ask()) << "another call";
  if (c.follows != Follows::Level) {
    EXPECT_TRUE(recorder.lookups().empty()) << "later calls look nothing up";
  }

  if (Reads(c)) {
    // ReadEnvValue keeps nothing, so it must see the flipped state: 0 when the variable was just
    // removed, 1 when it was just added, even though it then holds "0". This also proves that the
    // environment really changed under the cached answer.
    EXPECT_EQ(ownDefined ? 0 : 1, M::ReadEnvValue(ZELUnicodeString(c.variable)));
  }
}

class SwitchRowTest : public ::testing::TestWithParam<Contract> {};

TEST_P(SwitchRowTest, AnswersFromItsOwnSourceOnly) {
  const Contract& c = GetParam();
  SCOPED_TRACE(c.getter);
  // Over the three scenarios the first call must answer 0, 1, 0 for Presence and Level, 1, 0, 1
  // for Absence and 1, 1, 1 for Nothing.
  ZEL_EXPECT_IN_CHILD([&] { RunScenario(c, Scenario::NothingDefined); }) << "nothing defined";
  ZEL_EXPECT_IN_CHILD([&] { RunScenario(c, Scenario::OnlyOwnDefined); }) << "only " << c.variable << " defined";
  ZEL_EXPECT_IN_CHILD([&] { RunScenario(c, Scenario::AllButOwnDefined); }) << "all but " << c.variable;
}

// The name generator puts the getter into each test's name, so that one switch can be picked with
// a filter; the default would be the row's index.
INSTANTIATE_TEST_SUITE_P(EverySwitch, SwitchRowTest, ::testing::ValuesIn(kContracts),
                         [](const ::testing::TestParamInfo<Contract>& test) { return std::string(test.param.getter); });

// The library's table, which tools print, says of each getter what the getter does.
TEST(SwitchTableTest, ListsEachGetterOnceWithItsKindAndSource) {
  using zel::switches::kSwitchTable;
  using zel::switches::SwitchKind;
  // Equal sizes, together with the loop finding each contract exactly once, leave no room in the
  // library's table for a getter that the contract lacks.
  ASSERT_EQ(std::size(kContracts), std::size(kSwitchTable));
  for (const Contract& c : kContracts) {
    SCOPED_TRACE(c.getter);
    const zel::switches::SwitchRow* found = nullptr;
    for (const auto& row : kSwitchTable) {
      // Matching by address means that a row with the right name but another function counts as
      // not listed, and a wrong name on the right function fails the name comparison below.
      if (row.answer != c.ask) continue;
      // The loop goes on after a match, as only then can a second row for the same getter show up.
      EXPECT_EQ(nullptr, found) << "listed twice";
      found = &row;
    }
    // Ends the whole test at a missing row, because found is dereferenced from here on.
    ASSERT_NE(nullptr, found) << "not listed";
    EXPECT_STREQ(c.getter, found->getter);
    switch (c.follows) {
      case Follows::Presence:
      case Follows::Absence:
        EXPECT_EQ(c.follows == Follows::Presence ? SwitchKind::Cached : SwitchKind::Inverted, found->kind);
        ASSERT_NE(nullptr, found->variable);
        EXPECT_STREQ(c.variable, found->variable);
        break;
      case Follows::Nothing:
        EXPECT_EQ(SwitchKind::Constant, found->kind);
        // The contract's variable is only a decoy here, so the library's row must name none.
        EXPECT_EQ(nullptr, found->variable);
        break;
      case Follows::Level:
        EXPECT_EQ(SwitchKind::Delegated, found->kind);
        // The level manager reads the variable, not the switch, so the row names a delegate in its
        // place.
        EXPECT_EQ(nullptr, found->variable);
        // Just two contracts follow Level, so any getter other than KRT_SECTION_PROJECT is taken
        // for KRT_SECTION_PROJECT2; a third would need its own branch.
        EXPECT_EQ(std::strcmp(c.getter, "KRT_SECTION_PROJECT") == 0 ? &ZELUILevelManager::KRT_SECTION_PROJECT
                                                                    : &ZELUILevelManager::KRT_SECTION_PROJECT2,
                  found->delegate);
        break;
    }
    if (c.follows != Follows::Level) {
      EXPECT_EQ(nullptr, found->delegate);
    }
  }
}

}  // namespace
