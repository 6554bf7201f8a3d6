// Changes made elsewhere, measured side by side:
// - latency/<keys>: from the rename of another process's save to the ChangedSettings callback in
//   a process blocked in poll on the controller's change descriptor (manual time, one change a
//   round trip; the waiting process refreshes, merges the file and dispatches);
// - refresh_unchanged/repository and /controller: a refresh when nothing changed;
// - refresh_one_change/10000 against open/10000: a refresh after one key of a 10,000-key file
//   changed, and opening that file afresh;
// - merge_contention/100000: a getter on one thread while another thread's refresh merges a
//   100,000-key file that another process saved (one key changed): the refresh's time (manual
//   time; the save is not timed) and how long the merge held the getter up, as counters:
//   getter_worst_us, the slowest getter call of the run (scheduling noise included), and
//   getter_worst_median_us, the median over the refreshes of the slowest call during each.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZELEventSubscriber.h"
#include "ZELHVLSettings.h"
#include "ZELSettingKey.h"
#include "ZELSettingRepository.h"
#include "zel_test_seams.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder, removed at the end.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "zel-live-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string File() const { return path_ + "/Velmora.settings"; }

 private:
  std::string path_;
};

// A user file of n keys; round changes the value of the first key.
std::string Text(int n, int round) {
  std::string text = "# zel-settings 1\n";
  char line[64];
  for (int k = 0; k < n; ++k) {
    std::snprintf(line, sizeof line, "Key%05d = int %d\n", k, k == 0 ? round : k);
    text += line;
  }
  return text;
}

// What another process's save does last: a complete new file renamed over the old one. Returns
// the time of the rename.
std::chrono::steady_clock::time_point SaveAsAnotherProcess(const std::string& file, const std::string& text) {
  std::string temporary = file + ".next";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
  }
  auto renamed = std::chrono::steady_clock::now();
  fs::rename(temporary, file);
  return renamed;
}

long long Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class CallbackClock : public ZELEventSubscriber {
 public:
  long long last = 0;
  void OnChanged(ZELCallbackManager*, const char*, ZELNotification*, void*, void*) { last = Now(); }
};

}  // namespace

// The waiting process: a session of the application, blocked in poll on its descriptor; for
// each change it refreshes and writes the time its callback ran to the pipe.
[[noreturn]] static void WaitingSession(const std::string& folder, int ready, int times) {
  setenv("ZEL_USER_SETTINGS_PATH", folder.c_str(), 1);
  setenv("ZEL_ADMIN_SETTINGS_PATH", "", 1);
  ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
  CallbackClock clock;
  if (!settings ||
      !clock.AddCallback(settings, ZELHVLSettings::ChangedSettings(), ZELSubscriberMethodOf(&CallbackClock::OnChanged)))
    _exit(1);
  int fd = settings->GetSettingsChangeDescriptor();
  if (fd < 0 || write(ready, "r", 1) != 1) _exit(1);
  for (;;) {
    struct pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, -1) != 1) continue;
    clock.last = 0;
    settings->RefreshSettings();
    if (clock.last && write(times, &clock.last, sizeof clock.last) != sizeof clock.last) _exit(1);
  }
}

namespace {

void Latency(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  Folder folder;
  fs::create_directories(folder.path());
  int round = 0;
  SaveAsAnotherProcess(folder.File(), Text(keys, round));
  int ready[2], times[2];
  if (pipe(ready) != 0 || pipe(times) != 0) return state.SkipWithError("no pipe");
  // A fresh process: this one may hold a shared controller of another folder already.
  pid_t child = fork();
  if (child == 0) {
    std::string readyFd = std::to_string(ready[1]), timesFd = std::to_string(times[1]);
    execl("/proc/self/exe", "live_settings_bench", "--waiting-session", folder.path().c_str(), readyFd.c_str(),
          timesFd.c_str(), static_cast<char*>(nullptr));
    _exit(1);
  }
  char c;
  if (read(ready[0], &c, 1) != 1) return state.SkipWithError("the waiting session did not start");
  for (auto _ : state) {
    auto renamed = SaveAsAnotherProcess(folder.File(), Text(keys, ++round));
    long long seen = 0;
    if (read(times[0], &seen, sizeof seen) != sizeof seen) {
      state.SkipWithError("no callback");
      break;
    }
    long long sent = std::chrono::duration_cast<std::chrono::nanoseconds>(renamed.time_since_epoch()).count();
    state.SetIterationTime(static_cast<double>(seen - sent) / 1e9);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], times[0], times[1]}) close(fd);
}
BENCHMARK(Latency)->Name("latency")->Arg(24)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void RefreshUnchangedRepository(benchmark::State& state) {
  Folder folder;
  SaveAsAnotherProcess(folder.File(), Text(10000, 0));
  std::unique_ptr<ZELSettingRepository> r(
      zel::testing::OpenIsolatedRepository("Velmora", folder.path().c_str(), (folder.path() + "/admin").c_str()));
  if (r->GetChangeDescriptor() < 0) return state.SkipWithError("no change descriptor");
  r->Refresh(nullptr, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(r->Refresh(nullptr, nullptr));
}
BENCHMARK(RefreshUnchangedRepository)->Name("refresh_unchanged/repository");

void RefreshUnchangedController(benchmark::State& state) {
  static Folder folder;  // the shared controller lives for the process
  setenv("ZEL_USER_SETTINGS_PATH", folder.path().c_str(), 1);
  setenv("ZEL_ADMIN_SETTINGS_PATH", (folder.path() + "/admin").c_str(), 1);
  ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
  if (!settings || settings->GetSettingsChangeDescriptor() < 0) return state.SkipWithError("no change descriptor");
  settings->RefreshSettings();
  for (auto _ : state) benchmark::DoNotOptimize(settings->RefreshSettings());
}
BENCHMARK(RefreshUnchangedController)->Name("refresh_unchanged/controller");

void RefreshOneChange(benchmark::State& state) {
  Folder folder;
  SaveAsAnotherProcess(folder.File(), Text(10000, 0));
  std::unique_ptr<ZELSettingRepository> r(zel::testing::OpenIsolatedRepository("Velmora", folder.path().c_str(), ""));
  r->GetChangeDescriptor();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SaveAsAnotherProcess(folder.File(), Text(10000, ++round));
    state.ResumeTiming();
    r->Refresh(nullptr, nullptr);
  }
  int first = -1;
  r->ReadSetting("Key00000", &first, 1);
  if (first != round) state.SkipWithError("the refresh missed the change");
}
BENCHMARK(RefreshOneChange)->Name("refresh_one_change/10000")->Unit(benchmark::kMicrosecond);

void OpenAfresh(benchmark::State& state) {
  Folder folder;
  SaveAsAnotherProcess(folder.File(), Text(10000, 0));
  for (auto _ : state) {
    std::unique_ptr<ZELSettingRepository> r(zel::testing::OpenIsolatedRepository("Velmora", folder.path().c_str(), ""));
    benchmark::DoNotOptimize(r.get());
    state.PauseTiming();  // not the freeing
    r.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(OpenAfresh)->Name("open/10000")->Unit(benchmark::kMicrosecond);

// Reads one key of a 100,000-key repository until stopped, keeping the slowest call since the
// last Take.
class Getter {
 public:
  explicit Getter(ZELSettingRepository& repository) : repository_(repository), thread_([this] { Run(); }) {}
  ~Getter() {
    stop_.store(true);
    thread_.join();
  }
  Getter(const Getter&) = delete;
  Getter& operator=(const Getter&) = delete;
  // The slowest call (nanoseconds) and the number of calls since the last Take.
  std::pair<long long, long long> Take() { return {worst_.exchange(0), calls_.exchange(0)}; }
  bool Failed() const { return failed_.load(); }

 private:
  void Run() {
    static const ZELSettingKey key("Key50000");
    while (!stop_.load(std::memory_order_relaxed)) {
      int value = 0;
      auto start = std::chrono::steady_clock::now();
      long status = repository_.ReadSetting(key, &value, 1);
      long long took =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
      if (status != 0 || value != 50000) failed_.store(true);
      calls_.fetch_add(1, std::memory_order_relaxed);
      long long worst = worst_.load(std::memory_order_relaxed);
      while (took > worst && !worst_.compare_exchange_weak(worst, took, std::memory_order_relaxed)) {
      }
    }
  }

  ZELSettingRepository& repository_;
  std::atomic<bool> stop_{false}, failed_{false};
  std::atomic<long long> worst_{0}, calls_{0};
  std::thread thread_;
};

void MergeContention(benchmark::State& state) {
  constexpr int kKeys = 100000;
  Folder folder;
  const std::string texts[2] = {Text(kKeys, 0), Text(kKeys, 1)};
  SaveAsAnotherProcess(folder.File(), texts[0]);
  std::unique_ptr<ZELSettingRepository> r(zel::testing::OpenIsolatedRepository("Velmora", folder.path().c_str(), ""));
  if (!r || r->GetChangeDescriptor() < 0) return state.SkipWithError("no repository or no change descriptor");
  r->Refresh(nullptr, nullptr);
  std::vector<long long> worsts;
  long long calls = 0;
  int round = 0;
  {
    Getter getter(*r);
    for (auto _ : state) {
      SaveAsAnotherProcess(folder.File(), texts[++round % 2]);
      getter.Take();
      auto start = std::chrono::steady_clock::now();
      long status = r->Refresh(nullptr, nullptr);
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      auto [worst, made] = getter.Take();
      worsts.push_back(worst);
      calls += made;
      int first = -1;
      if (status != 0 || r->ReadSetting("Key00000", &first, 1) != 0 || first != round % 2) {
        state.SkipWithError("the refresh missed the change");
        break;
      }
    }
    if (getter.Failed()) state.SkipWithError("a getter read the wrong value");
  }
  if (worsts.empty()) return;
  std::sort(worsts.begin(), worsts.end());
  state.counters["getter_worst_us"] = static_cast<double>(worsts.back()) / 1e3;
  state.counters["getter_worst_median_us"] = static_cast<double>(worsts[worsts.size() / 2]) / 1e3;
  state.counters["getter_calls"] = static_cast<double>(calls);
}
BENCHMARK(MergeContention)
    ->Name("merge_contention/100000")
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--waiting-session")
    WaitingSession(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
