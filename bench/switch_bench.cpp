// A cached switch after its first call against the cheapest call that answers a short: a
// non-inlined function returning a static short, once in this executable and once in a shared
// library of its own (the switch is reached through the same kind of call into a library, so
// that is the baseline its target applies to). A constant switch shows what the call into the
// shared library costs by itself, so that the cached switch's own work (one flag test and one
// load) can be told apart from it.
#include <benchmark/benchmark.h>

#include "ZELSrmEnvValueManager.h"

short ZELBenchStaticShort();

namespace {

short g_answer = 1;

[[gnu::noipa]] short StaticShort() { return g_answer; }

void BM_StaticShortBaseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(StaticShort());
}

void BM_StaticShortInSharedLibraryBaseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ZELBenchStaticShort());
}

void BM_CachedSwitchAfterFirstCall(benchmark::State& state) {
  benchmark::DoNotOptimize(ZELSrmEnvValueManager::KRT_SILHOUETTE());  // the first call, untimed
  for (auto _ : state) benchmark::DoNotOptimize(ZELSrmEnvValueManager::KRT_SILHOUETTE());
}

void BM_ConstantSwitchCallAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ZELSrmEnvValueManager::KRT_RUN_AS_R18());
}

}  // namespace

BENCHMARK(BM_StaticShortBaseline);
BENCHMARK(BM_StaticShortInSharedLibraryBaseline);
BENCHMARK(BM_CachedSwitchAfterFirstCall);
BENCHMARK(BM_ConstantSwitchCallAlone);
