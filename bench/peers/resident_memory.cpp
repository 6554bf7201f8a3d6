/*
 * Takes the resident size from the kernel's status text for this process.
 */
#include "resident_memory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace zel::bench {

std::size_t ResidentBytes() {
  malloc_trim(0);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // stoul stops before the unit, so 1234 kB gives 1263616.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;  // "VmRSS:  1234 kB"
  }
  return 0;
}

}  // namespace zel::bench
