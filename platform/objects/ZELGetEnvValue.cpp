#include "ZELGetEnvValue.h"

#include <cstdlib>
#include <cstring>

// No lock: readers of the environment are safe beside one another, and a lock here would not
// order the process's setenv calls, which never take it. The value is copied before anything
// else, so the caller's copy does not depend on the environment afterwards.
int ZELGetEnvValue(const char* name, char** value) noexcept {
  if (value) *value = nullptr;
  if (!name || !*name || std::strchr(name, '=')) return ZEL_ENV_UNDEFINED;
  const char* found = std::getenv(name);
  if (!found) return ZEL_ENV_UNDEFINED;
  if (value) {
    *value = strdup(found);
    if (!*value) return ZEL_ENV_NO_MEMORY;
  }
  return ZEL_ENV_DEFINED;
}
