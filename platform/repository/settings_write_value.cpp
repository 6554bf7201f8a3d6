/*
 * Turns a caller's array of strings into one Value to store, and words the refusals of a write.
 * PrepareStrings checks the array, gathers views of the strings, builds the value and only then
 * has CheckLineLength measure its line. A failed allocation on that path is caught and becomes a
 * status too.
 */
#include "settings_write_value.h"

#include <new>
#include <string>
#include <string_view>

#include "ZELUnicodeString.h"
#include "settings_file_format.h"

namespace zel::settings {

Status BadArray(const char* key, const void* values, long count) {
  return Status::Because(ZELSettingStatus_BadArgument, [&] {
    // Told apart in this order: once count is not negative, a non-null array can only have failed
    // ValidArray's upper bound. A count of 3 with a null array gives "no values given".
    return std::string("cannot write the setting ") + Printable(key) + ": " +
           (count < 0 ? "negative count"
            : values  ? "too many values"
                      : "no values given");
  });
}

Status NoMemoryFor(const char* key) noexcept {
  return Status::Because(ZELSettingStatus_NoMemory, [&] {
    return std::string("cannot write the setting ") + Printable(key) + ": out of memory; nothing was stored";
  });
}

std::string InvalidKeyMessage(const char* key) {
  return "cannot write the setting '" + Printable(key ? key : "") +
         "': invalid key (1-128 of letters, digits, '_', '-', '.')";
}

[[gnu::noinline]] static Status TooLong(const char* key, const Value& value) {
  return Status::Because(ZELSettingStatus_TooLong, [&] {
    return "cannot write the setting " + Printable(key) + ": its " + std::to_string(value.count()) +
           (value.count() == 1 ? " value" : " values") + " would make a line longer than the " +
           std::to_string(kMaxLineBytes >> 20) + " MiB that a settings file's line may hold; nothing was stored";
  });
}

Status CheckLineLength(const char* key, const Value& value) {
  if (EntryLineFits(key, value)) [[likely]]
    return {};
  return TooLong(key, value);
}

Status PrepareStrings(const char* key, const ZELUnicodeString* const* values, long count, Value& out) {
  if (!ValidArray(values, count)) return BadArray(key, values, count);
  try {
    std::vector<std::string_view> views;
    views.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
      // One null entry refuses the whole array before out is touched; the index reported counts
      // from 0.
      if (!values[i])
        return {ZELSettingStatus_BadArgument,
                std::string("cannot write the setting ") + key + ": string " + std::to_string(i) + " is missing"};
      views.emplace_back(values[i]->ConvertToChar(), static_cast<std::size_t>(values[i]->GetLengthInByte()));
    }
    // The cast loses nothing, as ValidArray caps count at 0xFFFFFFFF.
    out = Value::Strings(views.data(), static_cast<std::uint32_t>(views.size()));
    // out is already replaced here, even when the result is TooLong.
    return CheckLineLength(key, out);
  } catch (const std::bad_alloc&) {
    return NoMemoryFor(key);
  }
}

}  // namespace zel::settings
