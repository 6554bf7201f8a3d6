#include "ZELSrmEnvValueManager.h"

#include <atomic>
#include <mutex>
#include <type_traits>

#include "ZELGetEnvValue.h"
#include "ZELUnicodeString.h"
#include "switch_table.h"

using zel::switches::RowOf;
using zel::switches::SwitchId;
using zel::switches::SwitchKind;

static_assert(std::is_empty_v<ZELSrmEnvValueManager>, "the switches keep no state in an instance");

namespace {

// Needs no memory: the name goes to the lookup as it is, and no copy of the value is made. So no
// failure can be taken for the answer, nor cached as it.
short IsDefined(const char* variable) noexcept { return ZELGetEnvValue(variable, nullptr) == ZEL_ENV_DEFINED ? 1 : 0; }

// The state of one cached switch; every row gets its own instance of the template. All of it is
// constant-initialised, so loading the library constructs nothing here.
template <SwitchId id>
struct CachedSwitch {
  static inline std::atomic<bool> read{false};
  static inline short answer = 0;
  static inline std::mutex firstCall;

  // After the first call: one acquire load of the flag and one load of the answer.
  static short Get() noexcept {
    if (read.load(std::memory_order_acquire)) [[likely]]
      return answer;
    return Lookup();
  }

  // Callers that meet the first lookup wait on the lock and then find the flag set, so none of
  // them can see the initial 0. The flag is published only after the answer is stored.
  [[gnu::noinline, gnu::cold]] static short Lookup() noexcept {
    std::lock_guard<std::mutex> lock(firstCall);
    if (!read.load(std::memory_order_relaxed)) {
      const short defined = IsDefined(RowOf(id).variable);
      answer = RowOf(id).kind == SwitchKind::Inverted ? static_cast<short>(1 - defined) : defined;
      read.store(true, std::memory_order_release);
    }
    return answer;
  }
};

template <SwitchId id>
short Answer() noexcept {
  constexpr SwitchKind kind = RowOf(id).kind;
  if constexpr (kind == SwitchKind::Constant) {
    return 1;
  } else if constexpr (kind == SwitchKind::Delegated) {
    // Conversion to short keeps the low 16 bits (two's complement, C++20).
    return static_cast<short>(RowOf(id).delegate());
  } else {
    return CachedSwitch<id>::Get();
  }
}

}  // namespace

ZELSrmEnvValueManager& ZELSrmEnvValueManager::operator=(const ZELSrmEnvValueManager&) = default;

short ZELSrmEnvValueManager::ReadEnvValue(const ZELUnicodeString& name) {
  return IsDefined(static_cast<const char*>(name));
}

#define ZEL_DEFINE_SWITCH(getter, kind, source) \
  short ZELSrmEnvValueManager::getter() { return Answer<SwitchId::getter>(); }
ZEL_SWITCH_ROWS(ZEL_DEFINE_SWITCH)
#undef ZEL_DEFINE_SWITCH
