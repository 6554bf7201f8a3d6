/*
 * Checks ZELGetEnvValue's answers, the ownership of the copy it hands out and lookups made at once
 * from several threads. Look turns a call into a status and an optional string, so a test can tell
 * an empty value from no value, and frees the copy. The variables are set up through ScopedEnv
 * before the lookups of a test begin.
 */
#include "ZELGetEnvValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zel_test_support.h"

namespace {

using zel::test::ScopedEnv;

// The answer and, when there is one, the copy of the value (freed here with free).
struct Lookup {
  int status;
  std::optional<std::string> value;
};

Lookup Look(const char* name) {
  // Starts non-null so that a lookup which leaves the pointer alone cannot pass for one that
  // answers null.
  static char garbage[] = "garbage";
  char* value = garbage;  // must be overwritten
  Lookup lookup{ZELGetEnvValue(name, &value), std::nullopt};
  if (value) {
    lookup.value = value;
    std::free(value);
  }
  return lookup;
}

TEST(ZELGetEnvValueTest, AnswersWhetherTheVariableIsDefined) {
  ScopedEnv defined("ZEL_TEST_ENV_DEFINED", std::string("some value"));
  ScopedEnv empty("ZEL_TEST_ENV_EMPTY", std::string(""));
  ScopedEnv undefined("ZEL_TEST_ENV_UNDEFINED", std::nullopt);
  ScopedEnv mixedCase("ZEL_TEST_ENV_Mixed", std::string("x"));
  ScopedEnv withEquals("ZEL_TEST_ENV_EQ", std::string("A=B"));
  struct Case {
    const char* name;
    int status;
    std::optional<std::string> value;
  } cases[] = {
      {"ZEL_TEST_ENV_DEFINED", ZEL_ENV_DEFINED, "some value"},
      {"ZEL_TEST_ENV_EMPTY", ZEL_ENV_DEFINED, ""},  // an empty value counts as defined
      {"ZEL_TEST_ENV_UNDEFINED", ZEL_ENV_UNDEFINED, std::nullopt},
      {"ZEL_TEST_ENV_Mixed", ZEL_ENV_DEFINED, "x"},
      {"ZEL_TEST_ENV_MIXED", ZEL_ENV_UNDEFINED, std::nullopt},  // names are case-sensitive
      {"zel_test_env_defined", ZEL_ENV_UNDEFINED, std::nullopt},
      {"ZEL_TEST_ENV_DEFINE", ZEL_ENV_UNDEFINED, std::nullopt},  // no prefix match
      {"ZEL_TEST_ENV_EQ=A", ZEL_ENV_UNDEFINED, std::nullopt},    // not a name: no part of a value
      {"", ZEL_ENV_UNDEFINED, std::nullopt},
      {nullptr, ZEL_ENV_UNDEFINED, std::nullopt},
  };
  for (const Case& c : cases) {
    const char* shown = c.name ? c.name : "(null)";
    Lookup lookup = Look(c.name);
    EXPECT_EQ(c.status, lookup.status) << shown;
    EXPECT_EQ(c.value, lookup.value) << shown;
    // A null value pointer asks for the status alone, which must be the same as with a copy.
    EXPECT_EQ(c.status, ZELGetEnvValue(c.name, nullptr)) << shown << " without a value";
  }
}

TEST(ZELGetEnvValueTest, TheCopyBelongsToTheCaller) {
  ScopedEnv variable("ZEL_TEST_ENV_COPY", std::string("before"));
  char* value = nullptr;
  ASSERT_EQ(ZEL_ENV_DEFINED, ZELGetEnvValue("ZEL_TEST_ENV_COPY", &value));
  ASSERT_NE(nullptr, value);
  EXPECT_NE(std::getenv("ZEL_TEST_ENV_COPY"), value);
  // The third argument, 1, lets setenv replace the existing value; with 0 the variable would keep
  // its old text and the check of the copy would prove nothing.
  setenv("ZEL_TEST_ENV_COPY", "after", 1);
  EXPECT_STREQ("before", value);
  value[0] = 'B';  // writable, and not the environment's own text
  EXPECT_STREQ("after", std::getenv("ZEL_TEST_ENV_COPY"));
  std::free(value);
}

TEST(ZELGetEnvValueTest, LookupsFromSeveralThreads) {
  ScopedEnv defined("ZEL_TEST_ENV_THREADS", std::string("shared value"));
  ScopedEnv undefined("ZEL_TEST_ENV_THREADS_NOT", std::nullopt);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // 8 threads of 2000 rounds with two lookups each make 32000 lookups. The threads share one
  // failure count, so it is atomic.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        Lookup found = Look("ZEL_TEST_ENV_THREADS");
        Lookup missing = Look("ZEL_TEST_ENV_THREADS_NOT");
        if (found.status != ZEL_ENV_DEFINED || found.value != "shared value") ++wrong;
        if (missing.status != ZEL_ENV_UNDEFINED || missing.value) ++wrong;
      }
    });
  }
  // Joining first makes the count final and keeps the locals that the threads capture by reference
  // alive until they are done.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
