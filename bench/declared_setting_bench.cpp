// A read through the accessor that zelschema makes from a declaration file against the same read
// through a prepared key (ZELSettingRepository::ReadSetting with a ZELSettingKey), side by side:
//   read/prepared_key, read/declared_accessor           a key the user's file holds
//   read_default/prepared_key, read_default/declared_accessor   a key no layer holds (the default)
// The accessor is one ReadSetting over a key prepared when compiling, so the pairs should match.
// The keys are the catalogue's, from settings/ZELSurfacicResourcesInit.schema.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ZELSettingKey.h"
#include "ZELSettingRepository.h"
#include "ZELSurfacicResourcesInit.schema.h"

namespace {

namespace fs = std::filesystem;
namespace keys = ZELSurfacicResourcesInit::settings;

// The process's one repository "Velmora", over a user file of this benchmark's own that holds
// TMDeviation and not WorkOnSupportHSpacing; no admin layer.
ZELSettingRepository* Repository() {
  static ZELSettingRepository* repository = [] {
    fs::path folder = fs::temp_directory_path() / ("zel-declared-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "Velmora.settings") << "# zel-settings 1\nTMDeviation = double 0.005\n";
    setenv("ZEL_USER_SETTINGS_PATH", folder.c_str(), 1);
    setenv("ZEL_ADMIN_SETTINGS_PATH", "", 1);
    ZELSettingRepository* opened =
        ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
    fs::remove_all(folder);  // read once at the open
    return opened;
  }();
  return repository;
}

constexpr ZELSettingKey kDeviation("TMDeviation");
constexpr ZELSettingKey kHSpacing("WorkOnSupportHSpacing");

void PreparedKey(benchmark::State& state, const ZELSettingKey& key, double fallback) {
  ZELSettingRepository* repository = Repository();
  if (!repository) return state.SkipWithError("no repository");
  for (auto _ : state) {
    double value = fallback;
    repository->ReadSetting(key, &value, 1);
    benchmark::DoNotOptimize(value);
  }
}

void DeclaredAccessor(benchmark::State& state, const ZELDeclaredSetting<double>& setting) {
  ZELSettingRepository* repository = Repository();
  if (!repository) return state.SkipWithError("no repository");
  for (auto _ : state) benchmark::DoNotOptimize(setting.Get(repository));
}

}  // namespace

BENCHMARK_CAPTURE(PreparedKey, stored, kDeviation, 0.001)->Name("read/prepared_key");
BENCHMARK_CAPTURE(DeclaredAccessor, stored, keys::TMDeviation)->Name("read/declared_accessor");
BENCHMARK_CAPTURE(PreparedKey, default, kHSpacing, 100.0)->Name("read_default/prepared_key");
BENCHMARK_CAPTURE(DeclaredAccessor, default, keys::WorkOnSupportHSpacing)->Name("read_default/declared_accessor");
