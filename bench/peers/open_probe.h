// The child's side of the rows that need a fresh process for every sample (cold open, system
// calls, instructions): it opens a store's file and reads the probe key twice, first cold
// (nothing of the store used before in this process), then warm on a second name of the same
// file, and prints the cold open's nanoseconds. Each open runs inside zel_bench_measured_open,
// between two marker calls, so that a tracer (strace) and an instruction counter (callgrind)
// can pick out exactly the two opens.
#pragma once

#include <memory>
#include <string>

namespace zel::bench {

inline constexpr const char* kOpenProbeMode = "--zel-open-probe";
// The markers: access() of <prefix>begin and <prefix>end around each open.
inline constexpr const char* kMarkerPrefix = "/zel-bench-marker/";
inline constexpr const char* kMeasuredFunction = "zel_bench_measured_open";

struct OpenProbeArgs {
  std::string key;  // the probe key and its value in the file
  double expected;
  std::string first;  // the cold open's file, then the warm one's (two names of one file)
  std::string second;
};

// One open and read of the probe key; kept holds what must stay open until the process ends.
using OpenOnce = bool (*)(const std::string& path, const OpenProbeArgs& args, std::shared_ptr<void>& kept);

// Both opens, measured; 0 when both read the probe key back.
int RunOpenProbe(const OpenProbeArgs& args, OpenOnce open);

template <class S>
bool OpenStoreOnce(const std::string& path, const OpenProbeArgs& args, std::shared_ptr<void>& kept) {
  auto store = std::make_shared<S>();
  const bool ok = store->Open(path) && store->Get(S::MakeKey(args.key)) == args.expected;
  kept = store;
  return ok;
}

// The read limit: the file's bytes read as ReadLimitRow reads them.
bool ReadBytesOnce(const std::string& path, const OpenProbeArgs& args, std::shared_ptr<void>& kept);

// The repository as the workbench opens it: GetRepository of the file's name, with the user
// folder the file's folder, no admin path, and an empty mandatory folder beside the file
// (<folder>/mandatory, made by the parent), so that every layer the library looks at is there.
bool GetRepositoryOnce(const std::string& path, const OpenProbeArgs& args, std::shared_ptr<void>& kept);
// Points the process at those folders (the user folder, no admin path, the mandatory folder);
// called in the child before the first open.
void PrepareGetRepository(const std::string& path);

}  // namespace zel::bench
