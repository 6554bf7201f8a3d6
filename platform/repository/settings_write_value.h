// The values a write stores, made from a caller's array with the checks every write shares (the
// single-key writes of ZELSettingRepository and the batches of ZELSettingBatch): a count below
// zero, a null array with values to give, a null string entry, a list whose line in a settings
// file would pass a line's limit (it could be saved but never read back) and a failed allocation
// are refused with a status whose reason names the key (settings_status.h: the public call that
// made the value reports it). Nothing here looks at the store.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "settings_status.h"
#include "settings_value.h"

class ZELUnicodeString;

namespace zel::settings {

inline bool ValidArray(const void* values, long count) {
  return count >= 0 && (count == 0 || values) && count <= 0xFFFFFFFFL;
}

// Why values cannot be written under key: ZELSettingStatus_BadArgument.
Status BadArray(const char* key, const void* values, long count);
// That key cannot be written for lack of memory: ZELSettingStatus_NoMemory (with words when
// they find the memory).
Status NoMemoryFor(const char* key) noexcept;
// "cannot write the setting 'KEY': invalid key (...)" (a null key counts as "").
std::string InvalidKeyMessage(const char* key);
// A list value stays within a line's limit: ok, or ZELSettingStatus_TooLong. Single numbers
// always fit and skip this.
Status CheckLineLength(const char* key, const Value& value);

template <class T>
constexpr ValueType ValueTypeOf() {
  return std::is_same_v<T, double> ? ValueType::Double : std::is_same_v<T, short> ? ValueType::Short : ValueType::Int;
}

// One number of type T as the value to store, held inline: every setter's case, which allocates
// nothing and cannot be refused.
template <class T>
[[gnu::always_inline]] inline Value OneNumber(T number) noexcept {
  if constexpr (ValueTypeOf<T>() == ValueType::Double)
    return Value::Double(number);
  else
    return Value::Number(ValueTypeOf<T>(), number);
}

// count numbers of type T as the value to store; not ok when refused.
template <class T>
Status PrepareNumbers(const char* key, const T* values, long count, Value& out) {
  if (!ValidArray(values, count)) return BadArray(key, values, count);
  if (count == 1) {
    out = OneNumber(values[0]);
    return {};
  }
  try {
    auto n = static_cast<std::uint32_t>(count);
    if constexpr (ValueTypeOf<T>() == ValueType::Double) {
      out = Value::Doubles(values, n);
    } else {
      std::int64_t small[8];
      std::vector<std::int64_t> large;
      std::int64_t* wide = small;
      if (n > 8) {
        large.resize(n);
        wide = large.data();
      }
      for (std::uint32_t i = 0; i < n; ++i) wide[i] = values[i];
      out = Value::Numbers(ValueTypeOf<T>(), wide, n);
    }
    return CheckLineLength(key, out);
  } catch (const std::bad_alloc&) {
    return NoMemoryFor(key);
  }
}

// count strings as the value to store; a null entry is refused.
Status PrepareStrings(const char* key, const ZELUnicodeString* const* values, long count, Value& out);

}  // namespace zel::settings
