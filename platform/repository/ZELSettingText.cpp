/*
 * Checks keys and makes text printable by calling the zel::settings functions of the same names,
 * turning what they return or throw into ints and status codes.
 */
#include "ZELSettingText.h"

#include <new>
#include <string>

#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"
#include "settings_file_format.h"
#include "unicode_string_access.h"

int ZELSettingText::IsValidKey(const char* key) noexcept { return key && zel::settings::IsValidKey(key) ? 1 : 0; }

long ZELSettingText::Printable(const char* text, ZELUnicodeString& printable) noexcept {
  if (!text) return ZELSettingStatus_BadArgument;
  try {
    // The text is built here first, so printable is untouched if this runs out of memory.
    const std::string shown = zel::settings::Printable(text);
    return ZELUnicodeStringAccess::Assign(printable, shown.data(), shown.size()) ? ZELSettingStatus_Ok
                                                                                 : ZELSettingStatus_NoMemory;
  } catch (const std::bad_alloc&) {
    return ZELSettingStatus_NoMemory;
  }
}
