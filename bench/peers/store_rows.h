// The rows every store gets, on the same workload and files: open and parse (then read the
// probe key, which makes a lazy store parse too), get one double (warm), set one double in
// memory, save after one change (the store's own save), and resident bytes per key measured
// in a process of its own. Rows on an open store read the probe key once before they are timed,
// so that a store that parses on first access does so outside the timed loop.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// Opens of store S on the master file of n keys, each under a name never opened before (stores
// that cache parsed files by name must read and parse like the others), the probe key read back
// after each. Closing is not part of an open: Prepare drops the store opened last.
template <class S>
class FreshOpens {
 public:
  FreshOpens(std::size_t n, const std::string& row)
      : workload_(WorkloadOf(n)),
        master_(MasterFile<S>(n)),
        key_(S::MakeKey(workload_.probeKey)),
        folder_(ScratchFolder(row + "-" + S::kName)) {}
  FreshOpens(const FreshOpens&) = delete;
  FreshOpens& operator=(const FreshOpens&) = delete;
  ~FreshOpens() { Close(); }
  bool HasFile() const { return !master_.empty(); }
  // Untimed: closes the last store and links the master file under the next name.
  bool Prepare() {
    Close();
    path_ = folder_ + "/V" + std::to_string(opened_++) + S::kExtension;
    return link(master_.c_str(), path_.c_str()) == 0;
  }
  // Timed: opens the file Prepare linked and reads the probe key; false when it is not read back.
  bool Open() {
    store_ = std::make_unique<S>();
    const bool ok = store_->Open(path_);
    const double value = store_->Get(key_);
    benchmark::DoNotOptimize(value);
    return ok && value == workload_.probeValue;
  }

 private:
  void Close() {
    store_.reset();
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
  }
  const Workload& workload_;
  const std::string& master_;
  const typename S::Key key_;
  const std::string folder_;
  std::unique_ptr<S> store_;
  std::string path_;
  long opened_ = 0;
};

template <class S>
void OpenRow(benchmark::State& state) {
  FreshOpens<S> opens(static_cast<std::size_t>(state.range(0)), "open");
  if (!opens.HasFile()) return state.SkipWithError("workload file not written or not read back");
  for (auto _ : state) {
    state.PauseTiming();
    if (!opens.Prepare()) return state.SkipWithError("link failed");
    state.ResumeTiming();
    if (!opens.Open()) return state.SkipWithError("probe key not read back");
  }
}

// How the open time grows from kGrowthSmall to kGrowthLarge keys, measured in pairs: each
// iteration times kGrowthSmallOpens opens of the small file and one of the large, and takes the
// large one's time over the small ones' median. The two open rows are timed at different moments,
// and a shared machine's speed drifts between them by more than the growth is off linear; a pair
// sees the same machine. Reported as the counter "growth", the median of a repetition's pairs.
inline constexpr std::size_t kGrowthSmall = 10000;
inline constexpr std::size_t kGrowthLarge = 100000;
inline constexpr int kGrowthSmallOpens = 5;

template <class S>
void GrowthRow(benchmark::State& state) {
  FreshOpens<S> small(kGrowthSmall, "growth"), large(kGrowthLarge, "growth");
  if (!small.HasFile() || !large.HasFile()) return state.SkipWithError("workload file not written");
  using Clock = std::chrono::steady_clock;
  auto timed = [](FreshOpens<S>& opens, double& ns) {
    if (!opens.Prepare()) return false;
    const Clock::time_point start = Clock::now();
    const bool ok = opens.Open();
    ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return ok;
  };
  std::vector<double> ratios;
  for (auto _ : state) {
    std::array<double, kGrowthSmallOpens> smallNs{};
    for (double& ns : smallNs)
      if (!timed(small, ns)) return state.SkipWithError("probe key not read back");
    double largeNs = 0;
    if (!timed(large, largeNs)) return state.SkipWithError("probe key not read back");
    std::nth_element(smallNs.begin(), smallNs.begin() + kGrowthSmallOpens / 2, smallNs.end());
    ratios.push_back(largeNs / smallNs[kGrowthSmallOpens / 2]);
    state.SetIterationTime(largeNs * 1e-9);  // the time of this row means nothing; its counter is read
  }
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
  state.counters["growth"] = ratios[ratios.size() / 2];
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
  void (*growth)(benchmark::State&);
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
  return {S::kName,      &OpenRow<S>,     &GrowthRow<S>,  &GetRow<S>,    &SetRow<S>,       &SaveRow<S>,
          &MemoryRow<S>, &ProbeMemory<S>, &MasterFile<S>, S::kExtension, &OpenStoreOnce<S>};
}

}  // namespace zel::bench
