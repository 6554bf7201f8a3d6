// The values a write stores, made from a caller's array with the checks every write shares (the
// single-key writes of ZELSettingRepository and the batches of ZELSettingBatch): a count below
// zero, a null array with values to give, a null string entry, a list whose line in a settings
// file would pass a line's limit (it could be saved but never read back) and a failed allocation
// are refused with the status and a report naming the key. Nothing here looks at the store.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "settings_value.h"

class ZELUnicodeString;

namespace zel::settings {

inline constexpr long kWriteOk = 0;
inline constexpr long kWriteBadArgument = 2;
inline constexpr long kWriteNoMemory = 5;
inline constexpr long kWriteTooLong = 6;

inline bool ValidArray(const void* values, long count) {
  return count >= 0 && (count == 0 || values) && count <= 0xFFFFFFFFL;
}

// Reports why values cannot be written under key; kWriteBadArgument.
long BadArray(const char* key, const void* values, long count);
// Reports that key cannot be written for lack of memory (when the report itself finds the
// memory); kWriteNoMemory.
long NoMemoryFor(const char* key) noexcept;
// A list value stays within a line's limit: kWriteOk, or kWriteTooLong with a report. Single
// numbers always fit and skip this.
long CheckLineLength(const char* key, const Value& value);

template <class T>
constexpr ValueType ValueTypeOf() {
  return std::is_same_v<T, double> ? ValueType::Double : std::is_same_v<T, short> ? ValueType::Short : ValueType::Int;
}

// count numbers of type T as the value to store; a status other than kWriteOk when refused.
template <class T>
[[gnu::always_inline]] inline long PrepareNumbers(const char* key, const T* values, long count, Value& out) {
  if (!ValidArray(values, count)) return BadArray(key, values, count);
  constexpr ValueType type = ValueTypeOf<T>();
  if (count == 1) {  // every setter's case: no allocation
    if constexpr (type == ValueType::Double)
      out = Value::Double(values[0]);
    else
      out = Value::Number(type, values[0]);
    return kWriteOk;
  }
  try {
    auto n = static_cast<std::uint32_t>(count);
    if constexpr (type == ValueType::Double) {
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
      out = Value::Numbers(type, wide, n);
    }
    return CheckLineLength(key, out);
  } catch (const std::bad_alloc&) {
    return NoMemoryFor(key);
  }
}

// count strings as the value to store; a null entry is refused.
long PrepareStrings(const char* key, const ZELUnicodeString* const* values, long count, Value& out);

}  // namespace zel::settings
