// One run, side by side: the platform's settings repository and its controller, the settings
// stores an application would otherwise pick (those installed when this was built), and the
// physical limits, all on the same workload of 24, 10,000 and 100,000 keys.
// Rows are named <operation>/<store>/<keys>; bench/compare turns a run into one table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller_rows.h"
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

namespace zel::bench {
namespace {

constexpr long kSizes[] = {24, 10000, 100000};
constexpr long kMemorySize = 100000;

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

using Row = void (*)(benchmark::State&);

benchmark::internal::Benchmark* Register(const std::string& operation, const char* store, Row row) {
  return benchmark::RegisterBenchmark((operation + "/" + store).c_str(), row);
}

// Operation by operation, the limit first and then every store at each size, so that the rows
// compared with each other run close together in time.
void RegisterRows(const std::vector<StoreRows>& stores) {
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
    for (long n : kSizes) {
      Register(operation.name, kLimitName, operation.limit)->Arg(n)->Unit(operation.unit);
      for (const StoreRows& store : stores)
        Register(operation.name, store.name, store.*operation.row)->Arg(n)->Unit(operation.unit);
    }
  }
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
  for (const StoreRows& store : stores)
    Register("memory", store.name, store.memory)->Arg(kMemorySize)->UseManualTime()->Iterations(1);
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
  if (argc >= 2 && std::strcmp(argv[1], kMemoryProbeMode) == 0) return ProbeMemoryChild(stores, argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], kFirstUseMode) == 0)
    return FirstUseChild(argv[2], argc >= 4 && std::strcmp(argv[3], "--save") == 0);
  PrepareControllerFolders();
  RegisterRows(stores);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
