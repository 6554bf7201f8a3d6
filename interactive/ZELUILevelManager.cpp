#include "ZELUILevelManager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ZELGetEnvValue.h"

namespace {

// The whole value must be a decimal integer within int's range; anything else answers 0.
int IntegerOf(const char* variable) {
  char* value = nullptr;
  if (ZELGetEnvValue(variable, &value) != ZEL_ENV_DEFINED || !value) return 0;
  errno = 0;
  char* end = nullptr;
  long parsed = std::strtol(value, &end, 10);
  bool whole = end != value && *end == '\0' && errno == 0 && parsed >= INT_MIN && parsed <= INT_MAX;
  std::free(value);
  return whole ? static_cast<int>(parsed) : 0;
}

}  // namespace

int ZELUILevelManager::KRT_SECTION_PROJECT() { return IntegerOf("ZEL_UI_KRT_SECTION_PROJECT"); }
int ZELUILevelManager::KRT_SECTION_PROJECT2() { return IntegerOf("ZEL_UI_KRT_SECTION_PROJECT2"); }
