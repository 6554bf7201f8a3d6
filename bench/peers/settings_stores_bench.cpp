// One run, side by side: the platform's settings repository and its controller, the settings
// stores an application would otherwise pick (those installed when this was built), and the
// physical limits, all on the same workload of 24, 1,000, 10,000 and 100,000 keys; and rows whose
// every sample is a fresh process (cold open, its system calls and instructions).
// Rows are named <operation>/<store>/<keys>; bench/compare turns a run into one table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller_rows.h"
#include "fresh_process_rows.h"
#include "limit_rows.h"
#include "store_rows.h"
#if ZEL_BENCH_HAVE_QSETTINGS
#include "qsettings_store.h"
#endif
#if ZEL_BENCH_HAVE_KCONFIG
#include "kconfig_store.h"
#endif
#if ZEL_BENCH_HAVE_GKEYFILE
#include "gkeyfile_store.h"
#endif
#include "repository_store.h"
#include "scratch.h"

namespace zel::bench {
namespace {

constexpr long kSizes[] = {24, 1000, 10000, 100000};
constexpr int kGrowthPairs = 5;  // per repetition: pairs of the growth row
// Below 10,000 keys a store holds too few pages for resident memory to tell stores apart.
constexpr long kMemorySizes[] = {10000, 100000};
// The workbench's own file is about this size: its open's system calls are counted.
constexpr long kSystemCallsSize = 24;
// Processes per repetition of a cold open (each one sample).
constexpr int kColdOpenSamples = 5;
// The repository opened as the workbench opens it (GetRepository, with a mandatory folder).
constexpr const char* kGetRepositoryName = "GetRepository";

std::vector<StoreRows> Stores() {
  std::vector<StoreRows> stores;
#if ZEL_BENCH_HAVE_QSETTINGS
  stores.push_back(RowsOf<QSettingsStore>());
#endif
#if ZEL_BENCH_HAVE_KCONFIG
  stores.push_back(RowsOf<KConfigStore>());
#endif
#if ZEL_BENCH_HAVE_GKEYFILE
  stores.push_back(RowsOf<GKeyFileStore>());
#endif
  stores.push_back(RowsOf<RepositoryStore>());
  return stores;
}

// The stores of the fresh-process rows: the read limit, every store, and GetRepository.
std::vector<FreshProcessStore> FreshStores(const std::vector<StoreRows>& stores) {
  std::vector<FreshProcessStore> fresh{
      {kLimitName, &MasterFile<RepositoryStore>, RepositoryStore::kExtension, &ReadBytesOnce}};
  for (const StoreRows& store : stores) fresh.push_back({store.name, store.master, store.extension, store.openOnce});
  fresh.push_back({kGetRepositoryName, &MasterFile<RepositoryStore>, RepositoryStore::kExtension, &GetRepositoryOnce,
                   &PrepareGetRepository});
  return fresh;
}

using Row = void (*)(benchmark::State&);

benchmark::internal::Benchmark* Register(const std::string& operation, const char* store, Row row) {
  return benchmark::RegisterBenchmark((operation + "/" + store).c_str(), row);
}

// Operation by operation, the limit first and then every store at each size, so that the rows
// compared with each other run close together in time.
void RegisterRows(const std::vector<StoreRows>& stores, const std::vector<FreshProcessStore>& fresh) {
  struct Operation {
    const char* name;
    Row limit;
    Row StoreRows::*row;
    benchmark::TimeUnit unit;
  };
  const Operation operations[] = {
      {"open", &ReadLimitRow, &StoreRows::open, benchmark::kMicrosecond},
      {"get", &LookupLimitRow, &StoreRows::get, benchmark::kNanosecond},
      {"set", &AssignmentLimitRow, &StoreRows::set, benchmark::kNanosecond},
      {"save", &WriteLimitRow, &StoreRows::save, benchmark::kMicrosecond},
  };
  for (const Operation& operation : operations) {
    // A save waits on the disk, not the processor: its iterations are counted in wall time.
    const bool waits = operation.limit == &WriteLimitRow;
    auto timing = [&](benchmark::internal::Benchmark* row, long n) {
      row->Arg(n)->Unit(operation.unit);
      if (waits) row->UseRealTime();
    };
    for (long n : kSizes) {
      timing(Register(operation.name, kLimitName, operation.limit), n);
#if ZEL_BENCH_HAVE_GKEYFILE
      if (waits)
        timing(benchmark::RegisterBenchmark("save/limit_GKeyFile",
                                            [](benchmark::State& state) {
                                              std::string bytes;
                                              const auto keys = static_cast<std::size_t>(state.range(0));
                                              const std::string& master = MasterFile<GKeyFileStore>(keys);
                                              if (master.empty() || !ReadFile(master, bytes)) bytes.clear();
                                              WriteBytesLimitRow(state, bytes);
                                            }),
               n);
#endif
      for (const StoreRows& store : stores) timing(Register(operation.name, store.name, store.*operation.row), n);
    }
  }
  for (const StoreRows& store : stores)
    Register("growth", store.name, store.growth)
        ->UseManualTime()
        ->Iterations(kGrowthPairs)
        ->Unit(benchmark::kMillisecond);
  Register("get", kControllerKeyLimitName, &ControllerKeyLookupLimitRow)->Arg(kControllerKeys);
  Register("get", kControllerName, &ControllerGetRow)->Arg(kControllerKeys);
  Register("set", kControllerKeyLimitName, &ControllerKeyAssignmentLimitRow)->Arg(kControllerKeys);
  Register("set", kControllerName, &ControllerSetRow)->Arg(kControllerKeys);
  Register("first_use_empty", kControllerName, &FirstUseEmptyRow)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMicrosecond);
  Register("first_use_materialised", kControllerName, &FirstUseMaterialisedRow)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMicrosecond);
  for (long n : kMemorySizes)
    for (const StoreRows& store : stores)
      Register("memory", store.name, store.memory)->Arg(n)->UseManualTime()->Iterations(1);

  // Fresh processes: the cold open of every store but GetRepository (its open is the
  // repository's and one more layer) at every size; system calls of every open at the
  // workbench's size; instructions of the repository, the leanest peer and the limit at every
  // size, and GetRepository's at the workbench's size. Counts take one sample.
  auto fresh_row = [](const char* operation, const FreshProcessStore& store,
                      void (*row)(benchmark::State&, const FreshProcessStore&)) {
    return benchmark::RegisterBenchmark((std::string(operation) + "/" + store.name).c_str(),
                                        [store, row](benchmark::State& state) { row(state, store); })
        ->UseManualTime();
  };
  for (long n : kSizes)
    for (const FreshProcessStore& store : fresh)
      if (std::strcmp(store.name, kGetRepositoryName) != 0)
        fresh_row("cold_open", store, &ColdOpenRow)
            ->Arg(n)
            ->Iterations(kColdOpenSamples)
            ->Unit(benchmark::kMicrosecond);
  for (const FreshProcessStore& store : fresh)
    fresh_row("syscalls", store, &SystemCallsRow)->Arg(kSystemCallsSize)->Iterations(1)->Repetitions(1);
  for (long n : kSizes)
    for (const FreshProcessStore& store : fresh) {
      const bool counted = std::strcmp(store.name, kLimitName) == 0 || std::strcmp(store.name, "GKeyFile") == 0 ||
                           std::strcmp(store.name, RepositoryStore::kName) == 0 ||
                           (std::strcmp(store.name, kGetRepositoryName) == 0 && n == kSystemCallsSize);
      if (counted) fresh_row("instructions", store, &InstructionsRow)->Arg(n)->Iterations(1)->Repetitions(1);
    }
}

int ProbeMemoryChild(const std::vector<StoreRows>& stores, int argc, char** argv) {
  if (argc != 6) return 2;
  for (const StoreRows& store : stores)
    if (std::strcmp(store.name, argv[2]) == 0) return store.probeMemory(argv[3], argv[4], argv[5]);
  return 2;
}

}  // namespace
}  // namespace zel::bench

int main(int argc, char** argv) {
  using namespace zel::bench;
  const std::vector<StoreRows> stores = Stores();
  const std::vector<FreshProcessStore> fresh = FreshStores(stores);
  if (argc >= 2 && std::strcmp(argv[1], kMemoryProbeMode) == 0) return ProbeMemoryChild(stores, argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], kOpenProbeMode) == 0) {
    for (const FreshProcessStore& store : fresh)
      if (std::strcmp(store.name, argv[2]) == 0) return OpenProbeChild(store, argc, argv);
    return 2;
  }
  if (argc >= 3 && std::strcmp(argv[1], kFirstUseMode) == 0)
    return FirstUseChild(argv[2], argc >= 4 && std::strcmp(argv[3], "--save") == 0);
  PrepareControllerFolders();
  RegisterRows(stores, fresh);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
