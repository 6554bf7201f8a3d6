#include "fresh_process_rows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "child_process.h"
#include "fixtures.h"
#include "scratch.h"

namespace zel::bench {
namespace {

// Two new names of the store's n-key file in one folder (stores that cache files by name must
// read them), removed with the sample. The folder holds an empty "mandatory" folder for the
// probe that opens through GetRepository.
class ProbeFiles {
 public:
  ProbeFiles(const FreshProcessStore& store, std::size_t n) {
    static long made = 0;
    folder_ = ScratchFolder(std::string("fresh-") + store.name);
    mkdir((folder_ + "/mandatory").c_str(), 0755);
    const std::string& master = store.master(n);
    for (std::string* path : {&first_, &second_}) {
      *path = folder_ + "/V" + std::to_string(made++) + store.extension;
      ok_ = ok_ && !master.empty() && link(master.c_str(), path->c_str()) == 0;
    }
  }
  ~ProbeFiles() {
    unlink(first_.c_str());
    unlink(second_.c_str());
  }
  ProbeFiles(const ProbeFiles&) = delete;
  ProbeFiles& operator=(const ProbeFiles&) = delete;

  bool ok() const { return ok_; }
  const std::string& folder() const { return folder_; }
  std::vector<std::string> ProbeArgs(const FreshProcessStore& store, std::size_t n) const {
    const Workload& workload = WorkloadOf(n);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.17g", workload.probeValue);
    return {kOpenProbeMode, store.name, workload.probeKey, expected, first_, second_};
  }

 private:
  std::string folder_, first_, second_;
  bool ok_ = true;
};

std::size_t KeysOf(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// A path as the table shows it: relative to the probe's folder, the probe's file as "V" and its
// extension (its number changes from run to run), the folder itself as "." and those above it as "..".
std::string ShownPath(std::string path, const std::string& folder) {
  if (path == folder) return ".";
  if (folder.rfind(path, 0) == 0 && folder[path.size()] == '/') return "..";
  if (path.rfind(folder + "/", 0) != 0) return path;
  path.erase(0, folder.size() + 1);
  const std::size_t name = path.rfind('/') + 1;  // 0 when there is no slash
  const std::size_t digits = path.find_first_not_of("0123456789", name + 1);
  if (path.compare(name, 1, "V") == 0 && digits != std::string::npos && digits > name + 1 && path[digits] == '.')
    path.erase(name + 1, digits - name - 1);
  return path;
}

// The system calls between each pair of markers in an strace -f log, in order, each as its
// name, the file it names (relative to folder) and a failure's errno: "openat(V1.settings)=ENOENT".
std::vector<std::vector<std::string>> CallsBetweenMarkers(const std::string& log, const std::string& folder) {
  const std::string begin = std::string(kMarkerPrefix) + "begin", end = std::string(kMarkerPrefix) + "end";
  std::vector<std::vector<std::string>> opens;
  bool inside = false;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(begin) != std::string::npos) {
      opens.emplace_back();
      inside = true;
      continue;
    }
    if (line.find(end) != std::string::npos) {
      inside = false;
      continue;
    }
    // "PID name(args) = result"; a call another thread interrupted ends on a "<... resumed>" line.
    const std::size_t start = line.find_first_not_of("0123456789 ");
    if (!inside || start == std::string::npos || line.compare(start, 3, "---") == 0 ||
        line.compare(start, 3, "+++") == 0 || line.compare(start, 4, "<...") == 0)
      continue;
    const std::size_t paren = line.find('(', start);
    if (paren == std::string::npos) continue;
    std::string call = line.substr(start, paren - start);
    // The path of a call that names one (not the data of a read or write).
    const bool names_path = line.compare(paren + 1, 9, "AT_FDCWD,") == 0 || line.compare(paren + 1, 1, "\"") == 0;
    const std::size_t quote = line.find('"', paren);
    const std::size_t closing = quote == std::string::npos ? quote : line.find('"', quote + 1);
    if (names_path && closing != std::string::npos)
      call += "(" + ShownPath(line.substr(quote + 1, closing - quote - 1), folder) + ")";
    const std::size_t failed = line.rfind("= -1 ");
    if (failed != std::string::npos) call += "=" + line.substr(failed + 5, line.find(' ', failed + 5) - failed - 5);
    opens.back().push_back(std::move(call));
  }
  return opens;
}

std::string Describe(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls) text += (text.empty() ? "" : " ") + call;
  return text.empty() ? "none" : text;
}

// The instruction totals of callgrind's dumps (one per call of the measured function), in order.
std::vector<double> DumpTotals(const std::string& folder, const std::string& base) {
  std::vector<double> totals;
  for (int part = 1;; ++part) {
    std::string text;
    if (!ReadFile(base + "." + std::to_string(part), text)) break;
    const std::size_t at = text.find("\ntotals: ");
    totals.push_back(at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + 9, nullptr));
  }
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    if (entry.path().string().rfind(base, 0) == 0) std::filesystem::remove(entry.path(), ignored);
  return totals;
}

}  // namespace

void ColdOpenRow(benchmark::State& state, const FreshProcessStore& store) {
  for (auto _ : state) {
    ProbeFiles files(store, KeysOf(state));
    if (!files.ok()) return state.SkipWithError("workload file not written");
    const auto output = RunSelf(files.ProbeArgs(store, KeysOf(state)));
    if (!output) return state.SkipWithError("open probe failed");
    state.SetIterationTime(std::stod(*output) * 1e-9);
  }
}

void SystemCallsRow(benchmark::State& state, const FreshProcessStore& store) {
  for (auto _ : state) {
    ProbeFiles files(store, KeysOf(state));
    if (!files.ok()) return state.SkipWithError("workload file not written");
    const std::string log = files.folder() + "/strace.log";
    if (!RunSelfUnder({"strace", "-f", "-qq", "-o", log}, files.ProbeArgs(store, KeysOf(state))))
      return state.SkipWithError("strace failed or not installed (bench/setup installs it)");
    std::string text;
    const bool read = ReadFile(log, text);
    unlink(log.c_str());
    const auto opens = CallsBetweenMarkers(text, files.folder());
    if (!read || opens.size() != 2) return state.SkipWithError("no two opens in the trace");
    state.counters["system_calls"] = static_cast<double>(opens[0].size());
    state.counters["warm_system_calls"] = static_cast<double>(opens[1].size());
    state.SetLabel("first: " + Describe(opens[0]) + "; second: " + Describe(opens[1]));
    state.SetIterationTime(1e-9);  // the time of this row means nothing; its counters are read
  }
}

void InstructionsRow(benchmark::State& state, const FreshProcessStore& store) {
  for (auto _ : state) {
    ProbeFiles files(store, KeysOf(state));
    if (!files.ok()) return state.SkipWithError("workload file not written");
    const std::string base = files.folder() + "/callgrind.out";
    const std::string measured = kMeasuredFunction;
    if (!RunSelfUnder({"valgrind", "--tool=callgrind", "-q", "--callgrind-out-file=" + base, "--collect-atstart=no",
                       "--toggle-collect=" + measured, "--dump-after=" + measured},
                      files.ProbeArgs(store, KeysOf(state))))
      return state.SkipWithError("valgrind failed or not installed (bench/setup installs it)");
    const std::vector<double> totals = DumpTotals(files.folder(), base);
    if (totals.size() < 2 || totals[0] < 0 || totals[1] < 0)
      return state.SkipWithError("no two opens counted by callgrind");
    state.counters["instructions"] = totals[0];
    state.counters["warm_instructions"] = totals[1];
    state.SetIterationTime(1e-9);
  }
}

int OpenProbeChild(const FreshProcessStore& store, int argc, char** argv) {
  // argv: this executable, mode, store, key, expected value, first file, second file
  if (argc != 7) return 2;
  const OpenProbeArgs args{argv[3], std::strtod(argv[4], nullptr), argv[5], argv[6]};
  if (store.prepare) store.prepare(args.first);
  return RunOpenProbe(args, store.openOnce);
}

}  // namespace zel::bench
