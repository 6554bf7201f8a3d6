// The delegated switches ask ZELUILevelManager at every call and narrow its int to 16 bits.
#include <gtest/gtest.h>

#include <climits>

#include "ZELSrmEnvValueManager.h"
#include "switch_probes.h"

namespace {

using M = ZELSrmEnvValueManager;
using zel::switches::test::LevelScript;

struct Narrowing {
  int level;
  short expected;
};

const Narrowing kNarrowings[] = {
    {0, 0},           {1, 1},          {-1, -1},     {2, 2},     {32767, 32767}, {32768, -32768},
    {-32768, -32768}, {-32769, 32767}, {65535, -1},  {65536, 0}, {65541, 5},     {0x12345, 0x2345},
    {-65537, -1},     {INT_MAX, -1},   {INT_MIN, 0}, {0, 0},
};

struct Delegated {
  const char* name;
  short (*ask)();
  int LevelScript::*answer;  // the level this switch must ask
  int LevelScript::*calls;
  int LevelScript::*otherCalls;  // the level it must leave alone
};

const Delegated kDelegated[] = {
    {"KRT_SECTION_PROJECT", &M::KRT_SECTION_PROJECT, &LevelScript::project, &LevelScript::projectCalls,
     &LevelScript::project2Calls},
    {"KRT_SECTION_PROJECT2", &M::KRT_SECTION_PROJECT2, &LevelScript::project2, &LevelScript::project2Calls,
     &LevelScript::projectCalls},
};

// Successive answers change from call to call, so a switch that remembered one would fail.
TEST(DelegatedSwitchTest, AsksItsOwnLevelAtEveryCallAndKeepsTheLow16Bits) {
  for (const Delegated& d : kDelegated) {
    LevelScript script;
    script.project = script.project2 = 77;  // the other level's answer, which must not show
    int calls = 0;
    for (const Narrowing& n : kNarrowings) {
      SCOPED_TRACE(std::string(d.name) + " with level " + std::to_string(n.level));
      script.*d.answer = n.level;
      EXPECT_EQ(n.expected, d.ask());
      EXPECT_EQ(++calls, script.*d.calls) << "one call to the level per call of the switch";
    }
    EXPECT_EQ(0, script.*d.otherCalls);
  }
}

}  // namespace
