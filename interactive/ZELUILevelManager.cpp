#include "ZELUILevelManager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ZELGetEnvValue.h"

namespace {

// The whole text must be a decimal integer within int's range; anything else is 0. strtol
// alone would also skip leading blanks, so the first byte must be a sign or a digit.
int WholeInteger(const char* text) {
  const char first = text[0];
  if (first != '-' && first != '+' && (first < '0' || first > '9')) return 0;
  errno = 0;
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  bool whole = end != text && *end == '\0' && errno == 0 && parsed >= INT_MIN && parsed <= INT_MAX;
  return whole ? static_cast<int>(parsed) : 0;
}

int IntegerOf(const char* variable) {
  char* value = nullptr;
  if (ZELGetEnvValue(variable, &value) != ZEL_ENV_DEFINED || !value) return 0;
  int result = WholeInteger(value);
  std::free(value);
  return result;
}

}  // namespace

int ZELUILevelManager::KRT_SECTION_PROJECT() { return IntegerOf("ZEL_UI_KRT_SECTION_PROJECT"); }
int ZELUILevelManager::KRT_SECTION_PROJECT2() { return IntegerOf("ZEL_UI_KRT_SECTION_PROJECT2"); }
