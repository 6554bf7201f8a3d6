// Sending one change event to 1, 10 and 1,000 subscribers of the shared controller.
// "per_subscriber" is the time of one dispatch divided by the number of subscribers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZELEventSubscriber.h"
#include "ZELHVLSettings.h"

namespace {

class CountingSubscriber : public ZELEventSubscriber {
 public:
  void OnEvent(ZELCallbackManager*, const char*, ZELNotification*, void*, void*) { ++calls; }
  // Counts the deliveries this object received, so the benchmark can prove afterwards that none
  // was skipped.
  long calls = 0;
};

// The controller's repository lives in a fresh folder that is removed at exit.
class ScratchSettings {
 public:
  ScratchSettings() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-bench-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so the string holds the real path only on
    // success. On failure folder_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) folder_ = pattern;
    setenv("ZEL_USER_SETTINGS_PATH", folder_.c_str(), 1);
    setenv("ZEL_ADMIN_SETTINGS_PATH", "", 1);
  }
  ~ScratchSettings() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

ZELHVLSettings* Controller() {
  // Must come before the controller: its constructor sets the two settings paths in the
  // environment that GetHVLSettings is to work with.
  static ScratchSettings scratch;
  static ZELHVLSettings* controller = ZELHVLSettings::GetHVLSettings();
  return controller;
}

void BM_DispatchToSubscribers(benchmark::State& state) {
  ZELHVLSettings* controller = Controller();
  if (!controller) {
    state.SkipWithError("no controller");
    return;
  }
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::unique_ptr<CountingSubscriber>> subscribers;
  for (std::size_t i = 0; i < count; ++i) {
    subscribers.emplace_back(new CountingSubscriber);
    if (!subscribers.back() || !subscribers.back()->AddCallback(controller, ZELHVLSettings::SectionMode(),
                                                                ZELSubscriberMethodOf(&CountingSubscriber::OnEvent))) {
      state.SkipWithError("subscription failed");
      return;
    }
  }

  for (auto _ : state) controller->SectionModify();

  for (const auto& subscriber : subscribers) {
    // One SectionModify must reach each subscriber exactly once, so every count has to equal the
    // iteration count.
    if (subscriber->calls != static_cast<long>(state.iterations())) {
      state.SkipWithError("a subscriber missed a dispatch");
      break;
    }
  }
  // A rate divides the total deliveries by the elapsed time, and the invert flag turns that into
  // seconds per delivery. With 10 subscribers, 1,000 iterations taking 1 ms are 10,000 deliveries,
  // shown as 100 ns.
  state.counters["per_subscriber"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DispatchToSubscribers)->Arg(1)->Arg(10)->Arg(1000);

}  // namespace
