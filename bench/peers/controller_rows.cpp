/*
 * Times the shared settings controller in two ways. The getter and setter rows work on one
 * controller kept for the whole process, whose folder must be set by PrepareControllerFolders
 * before its first use. The first-use rows start this executable again for each iteration, because
 * a process can create its shared controller only once; FirstUseChild does the timing there and
 * prints nanoseconds, which FirstUseRow reads back as the iteration's time.
 */
#include "controller_rows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "child_process.h"
#include "fixtures.h"
#include "repository_store.h"

namespace zel::bench {
namespace {

void UseFolder(const std::string& folder) {
  setenv("ZEL_USER_SETTINGS_PATH", folder.c_str(), 1);
  setenv("ZEL_ADMIN_SETTINGS_PATH", "", 1);  // no admin layer
}

ZELHVLSettings* Controller() {
  // Runs once, and the workload file is copied before the controller is requested. A failure is
  // remembered too, so later rows get null again.
  static ZELHVLSettings* controller = []() -> ZELHVLSettings* {
    const std::string& master = MasterFile<RepositoryStore>(kControllerKeys);
    if (master.empty() || !CopyFile(master, ScratchFolder("controller") + "/Velmora.settings")) return nullptr;
    return ZELHVLSettings::GetHVLSettings();
  }();
  return controller;
}

// A fresh folder per first use: empty, or holding every key the controller gives a value.
std::string FirstUseFolder(bool materialised) {
  static long made = 0;
  std::string folder = ScratchFolder("first-use/" + std::to_string(made++));
  if (!materialised) return folder;
  // One child run writes the full file, and later folders receive copies of it. If that run fails,
  // the empty name is kept and every later call returns an empty folder name.
  static const std::string file = [] {
    const std::string source = ScratchFolder("materialised");
    return RunSelf({kFirstUseMode, source, "--save"}) ? source + "/Velmora.settings" : std::string();
  }();
  if (file.empty() || !CopyFile(file, folder + "/Velmora.settings")) return std::string();
  return folder;
}

void FirstUseRow(benchmark::State& state, bool materialised) {
  for (auto _ : state) {
    const std::string folder = FirstUseFolder(materialised);
    if (folder.empty()) return state.SkipWithError("the file of every value not written");
    const auto output = RunSelf({kFirstUseMode, folder});
    if (!output) return state.SkipWithError("first use failed");
    // The child reports nanoseconds and the benchmark expects seconds. Process start and folder
    // preparation stay outside the figure.
    state.SetIterationTime(std::stod(*output) * 1e-9);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

}  // namespace

void PrepareControllerFolders() { UseFolder(ScratchFolder("controller")); }

void ControllerGetRow(benchmark::State& state) {
  ZELHVLSettings* controller = Controller();
  if (!controller || state.range(0) != kControllerKeys) return state.SkipWithError("controller not created");
  for (auto _ : state) {
    double value = controller->GetTMDeviationValue();
    benchmark::DoNotOptimize(value);
  }
}

void ControllerSetRow(benchmark::State& state) {
  ZELHVLSettings* controller = Controller();
  if (!controller || state.range(0) != kControllerKeys) return state.SkipWithError("controller not created");
  long iteration = 0;
  // Alternates 0.001 and 1.001, so each call after the first changes the stored value.
  for (auto _ : state) controller->SetTMDeviationValue(0.001 + static_cast<double>(iteration++ & 1));
  // The last call used iteration - 1: after three calls that is 2, whose low bit is 0, so 0.001 is
  // expected.
  if (controller->GetTMDeviationValue() != 0.001 + static_cast<double>((iteration - 1) & 1))
    state.SkipWithError("value not stored");
}

void FirstUseEmptyRow(benchmark::State& state) { FirstUseRow(state, false); }
void FirstUseMaterialisedRow(benchmark::State& state) { FirstUseRow(state, true); }

// The file of a user who has saved every key the controller gives a value: each key as readers
// get it, in the file's own form. Defaults are never saved, so no save of a fresh controller
// writes this file; it is written here from what the repository describes.
namespace {

bool WriteEveryValue(const char* folder) {
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
  if (!repository) return false;
  std::vector<std::string> keys;
  // The lambda captures nothing, so it can serve as a plain function pointer; the vector travels
  // through context.
  repository->ListKeys(
      [](const char* key, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(key); }, &keys);
  std::string text = "# zel-settings 1\n";
  for (const std::string& key : keys) {
    ZELUnicodeString value;
    if (repository->DescribeEntry(key.c_str(), ZELSettingRepository::ZEL_CURRENT_VALUE, value) != 0) continue;
    text += key + " = " + value.ConvertToChar() + "\n";
  }
  std::ofstream out(std::string(folder) + "/Velmora.settings", std::ios::binary);
  out << text;
  // Flushing here brings a failed write into the result, which the destructor could not report.
  // Having no keys also counts as failure.
  return !keys.empty() && static_cast<bool>(out.flush());
}

}  // namespace

int FirstUseChild(const char* folder, bool save) {
  UseFolder(folder);
  const auto start = std::chrono::steady_clock::now();
  ZELHVLSettings* controller = ZELHVLSettings::GetHVLSettings();
  // The clock stops before any saving, so --save does not affect the printed time.
  const auto stop = std::chrono::steady_clock::now();
  if (!controller) return 1;
  if (save && !WriteEveryValue(folder)) return 1;
  std::printf("%lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()));
  return 0;
}

}  // namespace zel::bench
