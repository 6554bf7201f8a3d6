// Resident memory of this process: VmRSS from /proc/self/status, read after returning the
// allocator's free pages to the system, so that what is counted is what the process holds.
#pragma once

#include <cstddef>

namespace zel::bench {

// Bytes resident now; 0 when /proc cannot be read.
std::size_t ResidentBytes();

}  // namespace zel::bench
