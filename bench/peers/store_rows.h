// The rows every store gets, on the same workload and files: open and parse (then read the
// probe key, which makes a lazy store parse too), get one double (warm), set one double in
// memory, save after one change (the store's own save), and resident bytes per key measured
// in a process of its own. Rows on an open store read the probe key once before they are timed,
// so that a store that parses on first access does so outside the timed loop.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "child_process.h"
#include "fixtures.h"
#include "iteration_times.h"
#include "open_probe.h"
#include "resident_memory.h"

namespace zel::bench {

// Two values the set and save rows alternate between, so that every write is a change.
inline double Alternate(const Workload& workload, long iteration) {
  return workload.probeValue + static_cast<double>(iteration & 1);
}

// A private copy of the master file that a row may change, under a name no row used before
// (stores that cache parsed files by name must not answer from an earlier row's file); removed
// at the end of the row. Declare it before the store, so that the store is closed first.
class WorkingCopy {
 public:
  template <class S>
  static WorkingCopy Of(std::size_t n, const std::string& row) {
    static long made = 0;
    const std::string& master = MasterFile<S>(n);
    std::string path = ScratchFolder(row + "-" + S::kName) + "/Velmora" + std::to_string(made++) + S::kExtension;
    return WorkingCopy(!master.empty() && CopyFile(master, path) ? path : std::string());
  }
  WorkingCopy(WorkingCopy&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  ~WorkingCopy() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }  // empty when the copy failed

 private:
  explicit WorkingCopy(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

template <class S>
void OpenRow(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& master = MasterFile<S>(n);
  if (master.empty()) return state.SkipWithError("workload file not written or not read back");
  const Workload& workload = WorkloadOf(n);
  const typename S::Key key = S::MakeKey(workload.probeKey);
  const std::string folder = ScratchFolder(std::string("open-") + S::kName);
  std::unique_ptr<S> store;
  std::string path;
  long opened = 0;
  for (auto _ : state) {
    // Every open is of a name never opened before: stores that cache parsed files by name
    // must read and parse like the others. Closing is not part of the row.
    state.PauseTiming();
    store.reset();
    if (!path.empty()) unlink(path.c_str());
    path = folder + "/V" + std::to_string(opened++) + S::kExtension;
    if (link(master.c_str(), path.c_str()) != 0) return state.SkipWithError("link failed");
    state.ResumeTiming();
    store = std::make_unique<S>();
    const bool ok = store->Open(path);
    const double value = store->Get(key);
    benchmark::DoNotOptimize(value);
    if (!ok || value != workload.probeValue) return state.SkipWithError("probe key not read back");
  }
  store.reset();
  if (!path.empty()) unlink(path.c_str());
}

// Store S open on a working copy of the n-key file, its probe key read once (and checked).
template <class S>
struct OpenCopy {
  OpenCopy(const benchmark::State& state, const std::string& row)
      : workload(WorkloadOf(static_cast<std::size_t>(state.range(0)))),
        copy(WorkingCopy::Of<S>(workload.entries.size(), row)),
        key(S::MakeKey(workload.probeKey)) {
    ok = !copy.path().empty() && store.Open(copy.path()) && store.Get(key) == workload.probeValue;
  }
  const Workload& workload;
  const WorkingCopy copy;  // outlives the store
  S store;
  const typename S::Key key;
  bool ok;
};

template <class S>
void GetRow(benchmark::State& state) {
  OpenCopy<S> open(state, "get");
  if (!open.ok) return state.SkipWithError("workload file not opened or probe key not read back");
  for (auto _ : state) {
    double value = open.store.Get(open.key);
    benchmark::DoNotOptimize(value);
  }
}

template <class S>
void SetRow(benchmark::State& state) {
  OpenCopy<S> open(state, "set");
  if (!open.ok) return state.SkipWithError("workload file not opened or probe key not read back");
  long iteration = 0;
  for (auto _ : state) open.store.Set(open.key, Alternate(open.workload, iteration++));
  if (open.store.Get(open.key) != Alternate(open.workload, iteration - 1)) state.SkipWithError("value not stored");
}

template <class S>
void SaveRow(benchmark::State& state) {
  OpenCopy<S> open(state, "save");
  if (!open.ok) return state.SkipWithError("workload file not opened or probe key not read back");
  long iteration = 0;
  IterationTimes times;
  for (auto _ : state) {
    times.Start();
    open.store.Set(open.key, Alternate(open.workload, iteration++));
    if (!open.store.Save()) return state.SkipWithError("save failed");
    times.Stop();
  }
  times.Report(state);
  S reopened;
  if (!reopened.Open(open.copy.path()) || reopened.Get(open.key) != Alternate(open.workload, iteration - 1))
    state.SkipWithError("saved value not read back");
}

// In the child: resident bytes that store S adds by holding the n-key file, after a store of
// the small file has been built and dropped so that one-time set-up of the store's library is
// not counted.
template <class S>
int ProbeMemory(const std::string& small, const std::string& large, const std::string& probeKey) {
  {
    S warmUp;
    if (!warmUp.Open(small)) return 1;
  }
  const std::size_t before = ResidentBytes();
  S store;
  if (!store.Open(large)) return 1;
  double value = store.Get(S::MakeKey(probeKey));
  benchmark::DoNotOptimize(value);
  const std::size_t after = ResidentBytes();
  std::printf("%zu\n", after > before ? after - before : 0);
  return 0;
}

inline constexpr const char* kMemoryProbeMode = "--zel-memory-probe";

template <class S>
void MemoryRow(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& small = MasterFile<S>(24);
  const std::string& large = MasterFile<S>(n);
  if (small.empty() || large.empty()) return state.SkipWithError("workload file not written");
  double bytes = 0;
  for (auto _ : state) {
    const auto output = RunSelf({kMemoryProbeMode, S::kName, small, large, WorkloadOf(n).probeKey});
    if (!output) return state.SkipWithError("memory probe failed");
    bytes = std::stod(*output);
    state.SetIterationTime(0.001);  // the time of this row means nothing; its counter is read
  }
  state.counters["bytes_per_key"] = bytes / static_cast<double>(n);
}

// The rows of one store, registered side by side with the other stores' rows.
struct StoreRows {
  const char* name;
  void (*open)(benchmark::State&);
  void (*get)(benchmark::State&);
  void (*set)(benchmark::State&);
  void (*save)(benchmark::State&);
  void (*memory)(benchmark::State&);
  int (*probeMemory)(const std::string&, const std::string&, const std::string&);
  // For the rows in a fresh process: the store's file of n keys, and one open of it in the child.
  const std::string& (*master)(std::size_t n);
  const char* extension;
  OpenOnce openOnce;
};

template <class S>
StoreRows RowsOf() {
  return {S::kName,      &OpenRow<S>,     &GetRow<S>,     &SetRow<S>,    &SaveRow<S>,
          &MemoryRow<S>, &ProbeMemory<S>, &MasterFile<S>, S::kExtension, &OpenStoreOnce<S>};
}

}  // namespace zel::bench
