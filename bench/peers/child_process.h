// Measurements that need a process of their own (first use of process-wide state, memory held
// by one store, a cold open): this executable runs itself with a mode argument and prints one
// number, either directly or under a tool that watches it (strace, valgrind).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zel::bench {

// Runs this executable with args; its standard output when it exits with 0.
std::optional<std::string> RunSelf(const std::vector<std::string>& args);

// The same, run by tool (looked up in PATH, then given this executable's path and args); null
// also when the tool is not installed.
std::optional<std::string> RunSelfUnder(const std::vector<std::string>& tool, const std::vector<std::string>& args);

}  // namespace zel::bench
