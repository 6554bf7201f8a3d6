// Measurements that need a process of their own (first use of process-wide state, memory held
// by one store): this executable runs itself with a mode argument and prints one number.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zel::bench {

// Runs this executable with args; its standard output when it exits with 0.
std::optional<std::string> RunSelf(const std::vector<std::string>& args);

}  // namespace zel::bench
