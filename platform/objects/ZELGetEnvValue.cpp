#include "ZELGetEnvValue.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// getenv is not safe against itself copying a value while another platform lookup runs; all
// lookups of the platform take this lock while they read the environment.
std::mutex g_environmentLock;
}  // namespace

int ZELGetEnvValue(const char* name, char** value) noexcept {
  if (value) *value = nullptr;
  if (!name || !*name || std::strchr(name, '=')) return ZEL_ENV_UNDEFINED;
  std::lock_guard<std::mutex> lock(g_environmentLock);
  const char* found = std::getenv(name);
  if (!found) return ZEL_ENV_UNDEFINED;
  if (value) {
    *value = strdup(found);
    if (!*value) return ZEL_ENV_NO_MEMORY;
  }
  return ZEL_ENV_DEFINED;
}
