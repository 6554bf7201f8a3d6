// Rows whose every sample is a fresh process running the open probe (open_probe.h) on a store's
// file: the time of the cold open; the system calls of the first (cold) and second (warm) open,
// traced by strace; their user-space instructions, counted by callgrind. Counts do not depend
// on the load of the machine, so those rows take one sample. The file is in the page cache:
// cold means a process that has used nothing of the store yet, not an uncached disk.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "open_probe.h"

namespace zel::bench {

struct FreshProcessStore {
  const char* name;  // the row's store, and how the probe knows what to open
  const std::string& (*master)(std::size_t n);
  const char* extension;
  OpenOnce openOnce;
  void (*prepare)(const std::string& path) = nullptr;  // in the child, before the first open
};

void ColdOpenRow(benchmark::State& state, const FreshProcessStore& store);
void SystemCallsRow(benchmark::State& state, const FreshProcessStore& store);
void InstructionsRow(benchmark::State& state, const FreshProcessStore& store);

// In the child: both opens of store (looked up by name) on argv's files.
int OpenProbeChild(const FreshProcessStore& store, int argc, char** argv);

}  // namespace zel::bench
