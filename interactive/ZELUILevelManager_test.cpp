/*
 * Checks both level queries through the process environment. Each test walks the same table of
 * levels, puts a value in that level's variable with ScopedEnv and calls the query through a
 * function pointer. One test compares a table of texts with the integers they should give; the
 * other changes the variable between calls to show that no earlier answer is kept.
 */
#include "ZELUILevelManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "zel_test_support.h"

namespace {

using zel::test::ScopedEnv;

struct Level {
  const char* name;
  int (*ask)();
  const char* variable;
  const char* otherVariable;  // the other level's variable, which must play no part
};

const Level kLevels[] = {
    {"KRT_SECTION_PROJECT", &ZELUILevelManager::KRT_SECTION_PROJECT, "ZEL_UI_KRT_SECTION_PROJECT",
     "ZEL_UI_KRT_SECTION_PROJECT2"},
    {"KRT_SECTION_PROJECT2", &ZELUILevelManager::KRT_SECTION_PROJECT2, "ZEL_UI_KRT_SECTION_PROJECT2",
     "ZEL_UI_KRT_SECTION_PROJECT"},
};

struct ValueCase {
  std::optional<std::string> value;  // nullopt: the variable is absent
  int expected;
};

const ValueCase kValues[] = {
    {std::nullopt, 0},
    {"", 0},
    {"1", 1},
    {"12", 12},
    {"+9", 9},
    {"010", 10},  // decimal, not octal
    {"-7", -7},
    {"70000", 70000},  // beyond 16 bits: the whole int is answered, narrowing is the caller's
    {"-70000", -70000},
    {"2147483647", INT_MAX},
    {"-2147483648", INT_MIN},
    {"2147483648", 0},  // beyond int
    {"-2147483649", 0},
    {"99999999999999999999", 0},
    {"abc", 0},
    {"12abc", 0},
    {"1.5", 0},
    {"0x10", 0},
    {" 5", 0},
    {"5 ", 0},
    {"-", 0},
    {"- 5", 0},
};

TEST(ZELUILevelManagerTest, AnswersTheWholeIntegerOfItsOwnVariableAndZeroOtherwise) {
  for (const Level& level : kLevels) {
    // No case expects 31, so a query that read the other level's variable would fail every row,
    // those expecting 0 included.
    ScopedEnv other(level.otherVariable, "31");
    for (const ValueCase& c : kValues) {
      SCOPED_TRACE(std::string(level.name) + " with " + (c.value ? "\"" + *c.value + "\"" : "no variable"));
      ScopedEnv env(level.variable, c.value);
      EXPECT_EQ(c.expected, level.ask());
    }
  }
}

TEST(ZELUILevelManagerTest, SeesEveryChangeOfTheEnvironmentAtOnce) {
  for (const Level& level : kLevels) {
    SCOPED_TRACE(level.name);
    ScopedEnv env(level.variable, "3");
    EXPECT_EQ(3, level.ask());
    // Written past ScopedEnv while it is still in scope; the last argument 1 makes setenv replace
    // the 3 already there.
    setenv(level.variable, "4", 1);
    EXPECT_EQ(4, level.ask());
    unsetenv(level.variable);
    EXPECT_EQ(0, level.ask());
    setenv(level.variable, "-65536", 1);
    EXPECT_EQ(-65536, level.ask());
  }
}

}  // namespace
