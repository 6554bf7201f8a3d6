// ReadEnvValue: a fresh presence test of any variable at every call.
#include "ZELSrmEnvValueManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ZELUnicodeString.h"
#include "switch_probes.h"
#include "zel_test_support.h"

namespace {

using M = ZELSrmEnvValueManager;
using zel::switches::test::LookupRecorder;
using zel::test::ScopedEnv;

short Read(const char* name) { return M::ReadEnvValue(ZELUnicodeString(name)); }

TEST(ReadEnvValueTest, AnswersPresenceWhateverTheValue) {
  const struct {
    std::optional<std::string> value;
    short expected;
  } cases[] = {{"", 1}, {"0", 1}, {"1", 1}, {"no", 1}, {"a value with spaces", 1}, {std::nullopt, 0}};
  // Only nullopt leaves the variable undefined; the empty string still defines it, so it expects
  // 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "undefined");
    ScopedEnv env("ZEL_TEST_SWITCH_PRESENCE", c.value);
    EXPECT_EQ(c.expected, Read("ZEL_TEST_SWITCH_PRESENCE"));
  }
}

TEST(ReadEnvValueTest, MatchesTheNameExactly) {
  ScopedEnv env("ZEL_Test_Switch_Case", "1");
  // Undefines the upper-case spelling explicitly, so one inherited from the environment cannot
  // turn the expected 0 into 1.
  ScopedEnv absent("ZEL_TEST_SWITCH_CASE", std::nullopt);
  EXPECT_EQ(1, Read("ZEL_Test_Switch_Case"));
  EXPECT_EQ(0, Read("ZEL_TEST_SWITCH_CASE"));
  // One character short of the defined name: a prefix must not match.
  EXPECT_EQ(0, Read("ZEL_Test_Switch_Cas"));
  EXPECT_EQ(0, Read(""));
}

// A cached switch's variable too: ReadEnvValue sees every change although the switch does not.
TEST(ReadEnvValueTest, LooksUpAfreshAtEveryCall) {
  ScopedEnv env("KRT_INPUTSDISPLAY", std::nullopt);
  // Settles the switch's kept answer at 0 while the variable is undefined, and before the recorder
  // exists, so that lookup is not counted.
  EXPECT_EQ(0, M::KRT_INPUTSDISPLAY());
  LookupRecorder recorder;
  const struct {
    const char* value;  // null: removed
    short expected;
  } steps[] = {{"1", 1}, {nullptr, 0}, {"", 1}, {"0", 1}, {nullptr, 0}};
  int lookups = 0;
  for (const auto& step : steps) {
    if (step.value)
      setenv("KRT_INPUTSDISPLAY", step.value, 1);
    else
      unsetenv("KRT_INPUTSDISPLAY");
    EXPECT_EQ(step.expected, Read("KRT_INPUTSDISPLAY"));
    // One lookup per Read: the count runs 1 to 5 over the five steps.
    EXPECT_EQ(++lookups, recorder.CountOf("KRT_INPUTSDISPLAY"));
    EXPECT_EQ(0, M::KRT_INPUTSDISPLAY()) << "the switch keeps its first answer";
  }
  // The total over all names is also 5, so the switch calls in the loop looked nothing up.
  EXPECT_EQ(static_cast<size_t>(lookups), recorder.lookups().size());
}

TEST(ZELSrmEnvValueManagerTest, AssignmentReturnsTheAssignedInstance) {
  M a;
  const M b;
  // Compares addresses because instances hold no state that could differ.
  EXPECT_EQ(&a, &(a = b));
}

}  // namespace
