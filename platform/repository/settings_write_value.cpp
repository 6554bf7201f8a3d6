#include "settings_write_value.h"

#include <string>
#include <string_view>

#include "ZELUnicodeString.h"
#include "settings_file_format.h"
#include "settings_repository_state.h"

namespace zel::settings {

long BadArray(const char* key, const void* values, long count) {
  Report(std::string("cannot write the setting ") + Printable(key) + ": " +
         (count < 0 ? "negative count"
          : values  ? "too many values"
                    : "no values given"));
  return kWriteBadArgument;
}

long NoMemoryFor(const char* key) {
  Report(std::string("cannot write the setting ") + key + ": out of memory");
  return kWriteNoMemory;
}

long PrepareStrings(const char* key, const ZELUnicodeString* const* values, long count, Value& out) {
  if (!ValidArray(values, count)) return BadArray(key, values, count);
  try {
    std::vector<std::string_view> views;
    views.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
      if (!values[i]) {
        Report(std::string("cannot write the setting ") + key + ": string " + std::to_string(i) + " is missing");
        return kWriteBadArgument;
      }
      views.emplace_back(values[i]->ConvertToChar(), static_cast<std::size_t>(values[i]->GetLengthInByte()));
    }
    out = Value::Strings(views.data(), static_cast<std::uint32_t>(views.size()));
    return kWriteOk;
  } catch (const std::bad_alloc&) {
    return NoMemoryFor(key);
  }
}

}  // namespace zel::settings
