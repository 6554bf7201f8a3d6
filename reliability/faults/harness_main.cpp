// zel_fault_harness: proves the settings library's read and save path against faults injected
// from outside it. Commands:
//   sweep [--full] [--scenario ID] [--at K] [--with FAULT]   the preload interposer's sweeps
//   storm [--saves N]                                          libfiu's random storm
//   kills [--count N]                                          SIGKILLs during saves
//   all [--full]                                               the three; --full is the proof
//   null-paths                                                 the interposer under null paths
// Without --full each runs its bounded sample (what CI runs). The exit status is 0 when no
// invariant broke. --keep keeps the work folder.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fault_scenarios.h"
#include "fault_sweep.h"
#include "settings_text.h"

namespace {

using namespace zel::faults;

int Usage() {
  std::fprintf(stderr,
               "usage: zel_fault_harness sweep|storm|kills|all [--full] [--scenario ID] [--at K] [--with FAULT] "
               "[--saves N] [--count N] [--keep]\n");
  return 2;
}

std::string WorkFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zel-faults-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  char real[4096];
  return realpath(pattern.c_str(), real) ? real : pattern;
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  // The processes the harness starts itself.
  if (command == "step" && argc >= 6) {
    const Scenario* scenario = FindScenario(argv[2]);
    if (!scenario) return Usage();
    return RunStep(*scenario, argv[3], argv[4], argv[5], argc > 6 && std::strcmp(argv[6], "--reference") == 0);
  }
  if (command == "storm-run" && argc == 5) return StormProcess(argv[2], std::atoi(argv[3]), argv[4]);
  if (command == "null-paths-child" && argc == 3) return NullPathsChild(argv[2]);

  SweepOptions sweep;
  bool keep = false;
  int saves = 0, kills = 0;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    bool value = i + 1 < argc;
    if (option == "--full")
      sweep.full = true;
    else if (option == "--keep")
      keep = true;
    else if (option == "--scenario" && value)
      sweep.scenario = argv[++i];
    else if (option == "--at" && value)
      sweep.at = std::atol(argv[++i]);
    else if (option == "--with" && value)
      sweep.with = argv[++i];
    else if (option == "--saves" && value)
      saves = std::atoi(argv[++i]);
    else if (option == "--count" && value)
      kills = std::atoi(argv[++i]);
    else
      return Usage();
  }
  if (!sweep.scenario.empty() && !FindScenario(sweep.scenario)) return Usage();
  if (saves == 0) saves = sweep.full ? 1000 : 100;
  if (kills == 0) kills = sweep.full ? 200 : 20;

  std::string base = WorkFolder();
  auto start = std::chrono::steady_clock::now();
  int broken = 0;
  if (command == "sweep" || command == "all") broken += Sweep(sweep, base);
  if (command == "storm" || command == "all") broken += Storm(saves, base);
  if (command == "kills" || command == "all") broken += Kills(kills, base);
  if (command == "null-paths") broken += NullPaths(base);
  if (command != "sweep" && command != "storm" && command != "kills" && command != "all" && command != "null-paths")
    return Usage();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %d broken runs, %.1f s%s\n", broken ? "FAILED" : "passed", broken, seconds,
              keep ? (", work folder kept: " + base).c_str() : "");
  if (!keep) RemoveTree(base);
  return broken ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
