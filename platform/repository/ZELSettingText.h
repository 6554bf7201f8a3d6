// What a settings file's text holds besides values (ZELSettingValue.h), for tools that read and
// write such files or talk about their keys (zelsettings): the first line of a file the library
// writes, the longest line a reader takes, which keys are valid, and how a key or other text from
// outside is shown in a message. The library's reader and writer follow these same rules.
#pragma once

#include "ZELSystemExport.h"

class ZELUnicodeString;

class ZEL_SYSTEM_API ZELSettingText {
 public:
  // The first line of every file the library writes.
  static constexpr const char* kFileHeader = "# zel-settings 1\n";
  // The longest line a settings file holds, its newline included: a reader skips a longer one.
  static constexpr long kMaxLineBytes = 16L << 20;
  static constexpr long kMaxKeyLength = 128;

  // 1 when key is 1 to kMaxKeyLength of letters, digits, '_', '-', '.'; 0 otherwise (null too).
  static int IsValidKey(const char* key) noexcept;
  // text for a message, printable: control bytes (and DEL) as \xHH, every other byte as it is.
  // 0; 2 for a null text; 5 when printable cannot be filled (it is left as it was).
  static long Printable(const char* text, ZELUnicodeString& printable) noexcept;
};
