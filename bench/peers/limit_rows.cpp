/*
 * Measures the least work that a lookup, an assignment, a file read and a durable save can cost,
 * without any settings library. The memory rows build a hash map from the workload before the
 * timed loop and then touch one key in it. The file rows use plain POSIX calls on a file in a
 * scratch folder. A failed step ends its row with an error instead of a number.
 */
#include "limit_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fixtures.h"
#include "iteration_times.h"
#include "scratch.h"

namespace zel::bench {
namespace {

// Together with std::equal_to<> this lets find() take a std::string_view without building a
// std::string. Stored keys are hashed as views too, so equal text gives equal hashes.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using Map = std::unordered_map<std::string, double, TransparentHash, std::equal_to<>>;

// Every entry gets a slot, whatever its kind, so that the map has the size of the workload; a
// repeated key would keep its first value.
Map MapOf(const Workload& workload) {
  Map map;
  map.reserve(workload.entries.size());
  for (const Entry& entry : workload.entries) map.emplace(entry.key, entry.number);
  return map;
}

const Workload& WorkloadOfRow(const benchmark::State& state) {
  return WorkloadOf(static_cast<std::size_t>(state.range(0)));
}

// write() may take fewer bytes than asked: if 4 of 10 are written, the next call starts at byte 4
// with 6 left. Empty input succeeds without a call.
bool WriteAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written <= 0) return false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// Replaces path with bytes the way a durable atomic save must, and does nothing more.
bool WriteDurably(const std::string& folder, const std::string& path, const std::string& bytes) {
  // In the same folder as path, so that rename() stays within one file system; O_TRUNC clears a
  // leftover from an earlier failed save.
  const std::string temporary = path + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  // close() stands first so that the descriptor is released even when the write failed.
  ok = close(fd) == 0 && ok;
  // Skipped after any failure, which leaves the old file in place.
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  // The rename is a change to the folder, so it survives a crash only once the folder itself is
  // synced.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  ok = fsync(dir) == 0 && ok;
  close(dir);
  return ok;
}

// The key, looked up as a std::string_view, in a map of the workload's keys (and the key).
void Lookup(benchmark::State& state, const std::string& key) {
  Map map = MapOf(WorkloadOfRow(state));
  // Has no effect when the key is already there. Either way find() below cannot miss, so its
  // result is used unchecked.
  map.emplace(key, 0.001);
  const std::string_view view = key;
  for (auto _ : state) {
    double value = map.find(view)->second;
    benchmark::DoNotOptimize(value);
  }
}

void Assign(benchmark::State& state, const std::string& key) {
  Map map = MapOf(WorkloadOfRow(state));
  map.emplace(key, 0.001);
  const std::string_view view = key;
  long iteration = 0;
  for (auto _ : state) {
    // Alternates between 0.001 and 1.001, so successive assignments store different values.
    map.find(view)->second = 0.001 + static_cast<double>(iteration++ & 1);
    benchmark::ClobberMemory();
  }
}

constexpr const char* kControllerKey = "TMDeviation";

}  // namespace

void LookupLimitRow(benchmark::State& state) { Lookup(state, WorkloadOfRow(state).probeKey); }
void AssignmentLimitRow(benchmark::State& state) { Assign(state, WorkloadOfRow(state).probeKey); }
void ControllerKeyLookupLimitRow(benchmark::State& state) { Lookup(state, kControllerKey); }
void ControllerKeyAssignmentLimitRow(benchmark::State& state) { Assign(state, kControllerKey); }

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  // A caller that passes the same string again reuses its capacity, so repeated reads of one file
  // need not allocate.
  bytes.resize(ok ? static_cast<std::size_t>(info.st_size) : 0);
  std::size_t got = 0;
  ssize_t chunk;
  // Continues after a short read: with 60 of 100 bytes read, the next call asks for 40 at offset
  // 60.
  while (ok && got < bytes.size() && (chunk = read(fd, bytes.data() + got, bytes.size() - got)) > 0)
    got += static_cast<std::size_t>(chunk);
  close(fd);
  // A file that ends before the size fstat gave counts as a failure.
  return ok && got == bytes.size();
}

void ReadLimitRow(benchmark::State& state) {
  const std::string folder = ScratchFolder("limit-read");
  const std::string path = folder + "/Velmora.settings";
  if (!WriteFile(path, RepositoryFileText(WorkloadOfRow(state)))) return state.SkipWithError("write failed");
  std::string bytes;
  for (auto _ : state) {
    if (!ReadFileBytes(path, bytes)) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes.data());
  }
}

void WriteBytesLimitRow(benchmark::State& state, const std::string& bytes) {
  const std::string folder = ScratchFolder("limit-write");
  const std::string path = folder + "/Velmora.settings";
  if (bytes.empty()) return state.SkipWithError("no bytes to write");
  IterationTimes times;
  for (auto _ : state) {
    times.Start();
    if (!WriteDurably(folder, path, bytes)) return state.SkipWithError("durable write failed");
    times.Stop();
  }
  // Reached only when every save succeeded.
  times.Report(state);
  state.counters["file_bytes_per_key"] = static_cast<double>(bytes.size()) / static_cast<double>(state.range(0));
}

void WriteLimitRow(benchmark::State& state) { WriteBytesLimitRow(state, RepositoryFileText(WorkloadOfRow(state))); }

}  // namespace zel::bench
