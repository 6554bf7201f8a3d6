// The platform's own way to fill a ZELUnicodeString: from bytes that need not end in a NUL (a
// view into the settings store), telling the caller when the text's memory failed, so that a
// read that could not copy a string says so instead of handing back the old text.
#pragma once

#include <cstddef>

class ZELUnicodeString;

struct ZELUnicodeStringAccess {
  // Sets text to the size bytes at bytes (no NUL among them; they may lie in text's own
  // buffer). False, with text unchanged, when the memory for a longer text failed.
  static bool Assign(ZELUnicodeString& text, const char* bytes, std::size_t size) noexcept;
};
