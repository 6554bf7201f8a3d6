// The physical limits the stores are measured against, on the same workload: a lookup and an
// assignment in a std::unordered_map<std::string, double> with a transparent hash and a
// std::string_view key; reading the repository file's bytes; writing the same bytes (or another
// store's file of the same keys) durably and atomically (write, fsync, rename, fsync of the folder).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace zel::bench {

inline constexpr const char* kLimitName = "limit";
// The lookup and assignment limits on the key the controller rows use, added to the same map.
inline constexpr const char* kControllerKeyLimitName = "limit_TMDeviation";

void LookupLimitRow(benchmark::State& state);
void AssignmentLimitRow(benchmark::State& state);
void ControllerKeyLookupLimitRow(benchmark::State& state);
void ControllerKeyAssignmentLimitRow(benchmark::State& state);
void ReadLimitRow(benchmark::State& state);
void WriteLimitRow(benchmark::State& state);
// The write limit on other bytes of the same keys (another store's file): the same durable write.
void WriteBytesLimitRow(benchmark::State& state, const std::string& bytes);

// Reads path's bytes the way the read limit does (open, fstat, read to the size, close).
bool ReadFileBytes(const std::string& path, std::string& bytes);

}  // namespace zel::bench
