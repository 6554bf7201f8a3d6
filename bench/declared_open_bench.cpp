// Opening a repository with declaration files installed against opening it without, side by
// side, on the same user file (every catalogue key) and an admin file:
//   open/without_declarations, open/with_declarations        the open alone, and a read
//   open_write/without_declarations, open_write/with_declarations
//                                                            the open and its first write, which
//                                                            reads the declarations
//   write/undeclared_key, write/declared_key                 a setter's write once they are read
// With declarations: the catalogue's, the switches' and the example module's, in the declaration
// folder (as share/zel/schemas holds them once the packages and the module are installed).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ZELSettingKey.h"
#include "ZELSettingRepository.h"
#include "zel_test_seams.h"

#ifndef ZEL_SOURCE_DIR
#error "ZEL_SOURCE_DIR is set by the build"
#endif

namespace {

namespace fs = std::filesystem;

struct Folders {
  fs::path root = fs::temp_directory_path() / ("zel-declared-open-bench-" + std::to_string(getpid()));
  fs::path user = root / "user";
  fs::path admin = root / "admin";
  fs::path schemas = root / "schemas";

  Folders() {
    fs::create_directories(user);
    fs::create_directories(admin);
    fs::create_directories(schemas);
    for (const char* file : {"/settings/ZELSurfacicResourcesInit.schema", "/switches/ZELSrmEnvValueManager.schema",
                             "/examples/module/ExampleModule.schema"})
      fs::copy_file(std::string(ZEL_SOURCE_DIR) + file, schemas / fs::path(file).filename());
    // The user's file: every catalogue key with its default, as a user who changed each once has it.
    std::ifstream catalogue(std::string(ZEL_SOURCE_DIR) + "/settings/ZELSurfacicResourcesInit.schema");
    std::ostringstream user_file;
    user_file << "# zel-settings 1\n";
    for (std::string line; std::getline(catalogue, line);)
      if (!line.empty() && line[0] != '#' && line[0] != '.') user_file << line << '\n';
    std::ofstream(user / "Velmora.settings") << user_file.str();
    std::ofstream(admin / "Velmora.settings") << "SnapMode = int 1 locked\nTMDeviation = double 0.01\n";
  }
  ~Folders() { fs::remove_all(root); }
};

const Folders& TheFolders() {
  static Folders folders;
  return folders;
}

ZELSettingRepository* Open(bool declared) {
  const Folders& f = TheFolders();
  zel::testing::RepositoryOptions options;
  options.schemaPath = declared ? f.schemas.c_str() : nullptr;
  return zel::testing::OpenIsolatedRepository("Velmora", f.user.c_str(), f.admin.c_str(), options);
}

constexpr ZELSettingKey kSpacing("WorkOnSupportHSpacing");    // declared by the catalogue
constexpr ZELSettingKey kOther("NotDeclaredAnywhere.Value");  // declared by none

void OpenRead(benchmark::State& state, bool declared) {
  for (auto _ : state) {
    ZELSettingRepository* repository = Open(declared);
    if (!repository) return state.SkipWithError("cannot open");
    double value = 0;
    benchmark::DoNotOptimize(repository->ReadSetting(kSpacing, &value, 1));
    delete repository;
  }
}

void OpenWrite(benchmark::State& state, bool declared) {
  const double value = 50;
  for (auto _ : state) {
    ZELSettingRepository* repository = Open(declared);
    if (!repository) return state.SkipWithError("cannot open");
    if (repository->WriteSetting(kSpacing, &value, 1) != 0) return state.SkipWithError("write refused");
    delete repository;
  }
}

void Write(benchmark::State& state, const ZELSettingKey& key) {
  ZELSettingRepository* repository = Open(true);
  if (!repository) return state.SkipWithError("cannot open");
  double value = 1;
  for (auto _ : state) {
    value = value == 1 ? 2 : 1;
    benchmark::DoNotOptimize(repository->WriteSetting(key, &value, 1));
  }
  delete repository;
}

}  // namespace

BENCHMARK_CAPTURE(OpenRead, without, false)->Name("open/without_declarations");
BENCHMARK_CAPTURE(OpenRead, with, true)->Name("open/with_declarations");
BENCHMARK_CAPTURE(OpenWrite, without, false)->Name("open_write/without_declarations");
BENCHMARK_CAPTURE(OpenWrite, with, true)->Name("open_write/with_declarations");
BENCHMARK_CAPTURE(Write, undeclared, kOther)->Name("write/undeclared_key");
BENCHMARK_CAPTURE(Write, declared, kSpacing)->Name("write/declared_key");
