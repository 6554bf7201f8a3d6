// The physical limits the stores are measured against, on the same workload: a lookup and an
// assignment in a std::unordered_map<std::string, double> with a transparent hash and a
// std::string_view key; reading the repository file's bytes; writing the same bytes durably
// and atomically (write, fsync, rename, fsync of the folder).
#pragma once

#include <benchmark/benchmark.h>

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

}  // namespace zel::bench
