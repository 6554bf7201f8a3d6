// What the refresh of an unchanged repository pays to learn that no settings file changed: one
// Drain() with nothing pending, for one file and for a user file with three admin files (one in
// a folder that does not exist yet), against the bare failed read of an empty inotify descriptor
// that it is built on.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings_watcher.h"

namespace {

std::string MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zel-bench-XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

void BM_FailedReadBaseline(benchmark::State& state) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  char buffer[4096];
  for (auto _ : state) benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
  close(fd);
}

void BM_DrainNothingPending(benchmark::State& state) {
  const std::string folder = MakeFolder();
  std::vector<std::string> paths = {folder + "/user/Velmora.settings", folder + "/company/Velmora.settings",
                                    folder + "/site/Velmora.settings", folder + "/later/Velmora.settings"};
  paths.resize(static_cast<std::size_t>(state.range(0)));
  for (const std::string& path : paths)
    if (path.find("/later/") == std::string::npos)
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    zel::io::SettingsWatcher watcher(zel::io::PosixEnv(), paths);
    if (watcher.Descriptor() < 0) state.SkipWithError("no inotify");
    for (auto _ : state) benchmark::DoNotOptimize(watcher.Drain().data());
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_FailedReadBaseline);
BENCHMARK(BM_DrainNothingPending)->Arg(1)->Arg(4);
