// The three proofs the harness runs, each returning the number of runs that broke an invariant
// (0: the proof holds). Figures go to standard output; work happens in folders under base.
#pragma once

#include <string>

namespace zel::faults {

struct SweepOptions {
  bool full = false;     // every fault of every call; otherwise one fault of each call, in rotation
  std::string scenario;  // only this scenario (empty: all)
  long at = 0;           // only this call (0: all)
  std::string with;      // only this fault (empty: all)
  int maxFailuresShown = 40;
};

// Every counted call of each scenario, failed in turn with each fault it can suffer.
int Sweep(const SweepOptions& options, const std::string& base);
// libfiu's random faults in write, writev, fsync, fdatasync, rename, open and fwrite at 15 %
// over saves of a 10,000-key file, checked after every save.
int Storm(int saves, const std::string& base);
// SIGKILLs during saves of a 10,000-key file, each followed by a clean save of another process.
int Kills(int kills, const std::string& base);

// Calls that name a descriptor with a null path, under the interposer: 0 when they all return.
int NullPaths(const std::string& base);

// The processes these start (the harness runs itself): a driver step, the stormed saver, the
// null-path caller.
int StormProcess(const std::string& root, int saves, const std::string& resultPath);
int NullPathsChild(const std::string& base);

}  // namespace zel::faults
