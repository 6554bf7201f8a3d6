// Rows of the settings controller on the process-wide repository "Velmora": its getter and
// setter (in memory), and the first GetHVLSettings() of a process, on an empty settings folder
// and on a file the controller materialised before, each first use in a fresh process.
#pragma once

#include <benchmark/benchmark.h>

namespace zel::bench {

inline constexpr const char* kControllerName = "controller";
inline constexpr const char* kFirstUseMode = "--zel-first-use";
// The controller's repository holds the workload of this many keys (rows take it as their arg).
inline constexpr long kControllerKeys = 10000;

// Points the process-wide repository at the comparison's own folders (never the user's).
// Call before any row runs.
void PrepareControllerFolders();

void ControllerGetRow(benchmark::State& state);
void ControllerSetRow(benchmark::State& state);
void FirstUseEmptyRow(benchmark::State& state);
void FirstUseMaterialisedRow(benchmark::State& state);

// In the child: times the first GetHVLSettings() on folder and prints nanoseconds; with save,
// then saves what it materialised.
int FirstUseChild(const char* folder, bool save);

}  // namespace zel::bench
