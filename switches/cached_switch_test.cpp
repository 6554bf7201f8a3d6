// The first call of a cached switch: presence alone decides, and concurrent first calls share
// one lookup and its answer. Each case runs in a forked child, where the switch is still unread.
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZELSrmEnvValueManager.h"
#include "switch_probes.h"
#include "switch_table.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using M = ZELSrmEnvValueManager;
using zel::switches::kSwitchTable;
using zel::switches::SwitchKind;
using zel::switches::SwitchRow;
using zel::switches::test::LookupRecorder;
using zel::test::ScopedEnv;

struct FirstCall {
  const char* what;
  short (*ask)();
  const char* variable;
  std::optional<std::string> value;  // nullopt: not defined
  short expected;
};

TEST(CachedSwitchTest, AnyDefinedValueCountsAsDefined) {
  const FirstCall cases[] = {
      {"plain, empty value", &M::KRT_SILHOUETTE, "KRT_SILHOUETTE", "", 1},
      {"plain, value 0", &M::KRT_SILHOUETTE, "KRT_SILHOUETTE", "0", 1},
      {"plain, value false", &M::KRT_SILHOUETTE, "KRT_SILHOUETTE", "false", 1},
      {"plain, undefined", &M::KRT_SILHOUETTE, "KRT_SILHOUETTE", std::nullopt, 0},
      {"inverted, empty value", &M::KRT_ContextualFeaturesAggregation, "KRT_NO_CONTEXTUAL_FEATURES", "", 0},
      {"inverted, value 0", &M::KRT_ContextualFeaturesAggregation, "KRT_NO_CONTEXTUAL_FEATURES", "0", 0},
      {"inverted, value 1", &M::KRT_ContextualFeaturesAggregation, "KRT_NO_CONTEXTUAL_FEATURES", "1", 0},
      {"inverted, undefined", &M::KRT_ContextualFeaturesAggregation, "KRT_NO_CONTEXTUAL_FEATURES", std::nullopt, 1},
  };
  for (const FirstCall& c : cases) {
    ZEL_EXPECT_IN_CHILD([&] {
      ScopedEnv env(c.variable, c.value);
      EXPECT_EQ(c.expected, c.ask());
    }) << c.what;
  }
}

// The first lookup is held open while every thread arrives: a call that met it must wait for
// its answer (1 in both cases, so the initial 0 shows any that did not), and nobody looks again.
TEST(CachedSwitchTest, ConcurrentFirstCallsShareOneLookupAndItsAnswer) {
  const FirstCall cases[] = {
      {"plain, defined", &M::KRT_DIST_ANALYSIS_LIGHT, "KRT_DIST_ANALYSIS_LIGHT", "", 1},
      {"inverted, undefined", &M::KRT_ContextualFeaturesAggregation, "KRT_NO_CONTEXTUAL_FEATURES", std::nullopt, 1},
  };
  constexpr int kThreads = 16;
  for (const FirstCall& c : cases) {
    ZEL_EXPECT_IN_CHILD([&] {
      ScopedEnv env(c.variable, c.value);
      LookupRecorder recorder;
      recorder.DelayEachLookup(std::chrono::milliseconds(100));
      std::latch start(kThreads);
      std::vector<short> answers(kThreads, -1);
      std::vector<std::thread> threads;
      for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          answers[i] = c.ask();
        });
      for (std::thread& t : threads) t.join();
      for (int i = 0; i < kThreads; ++i) EXPECT_EQ(c.expected, answers[i]) << "thread " << i;
      EXPECT_EQ(1, recorder.CountOf(c.variable));
      EXPECT_EQ(1u, recorder.lookups().size());
    }) << c.what;
  }
}

// Memory that fails at a switch's first call changes nothing: the answer comes from the
// variable, then and for the rest of the process. Every cached switch of the table, with its
// variable defined and not.
TEST(CachedSwitchTest, FailingMemoryAtTheFirstCallIsNeverTheAnswer) {
  // Every child runs before the first verdict: a child starts with its parent's failures.
  std::vector<std::pair<std::string, int>> outcomes;
  for (const SwitchRow& row : kSwitchTable) {
    if (row.kind != SwitchKind::Cached && row.kind != SwitchKind::Inverted) continue;
    for (bool defined : {true, false}) {
      const short expected = static_cast<short>((row.kind == SwitchKind::Inverted) != defined);
      outcomes.emplace_back(std::string(row.getter) + (defined ? " with " : " without ") + row.variable,
                            zel::test::RunInChild([&] {
                              ScopedEnv env(row.variable, defined ? std::optional<std::string>("1") : std::nullopt);
                              zel::testing::FailAllocation(1, 1 << 20);
                              const short first = row.answer();
                              zel::testing::FailAllocation(0);
                              EXPECT_EQ(expected, first) << "at the first call";
                              EXPECT_EQ(expected, row.answer()) << "once memory is back";
                            }));
    }
  }
  EXPECT_EQ(2u * 25, outcomes.size());
  for (const auto& [what, status] : outcomes) EXPECT_EQ(0, status) << what;
}

}  // namespace
