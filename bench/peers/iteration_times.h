// The wall time of each iteration of a row, reported as their median in the counter
// "iteration_median_ns". A save waits on the disk, where a rare long wait (another process's
// journal commit on a shared machine) would otherwise decide the mean of a whole repetition.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zel::bench {

class IterationTimes {
 public:
  void Start() { start_ = std::chrono::steady_clock::now(); }
  void Stop() {
    times_.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_).count());
  }
  void Report(benchmark::State& state) {
    if (times_.empty()) return;
    auto middle = times_.begin() + static_cast<std::ptrdiff_t>(times_.size() / 2);
    std::nth_element(times_.begin(), middle, times_.end());
    state.counters["iteration_median_ns"] = *middle;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::vector<double> times_;
};

}  // namespace zel::bench
