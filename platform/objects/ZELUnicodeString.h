// Text of the platform: a sequence of bytes holding UTF-8, with no NUL byte inside.
// Bytes are kept exactly as given (no validation or normalisation), so any text read from a
// settings file comes back unchanged. Allocated as a single object, a ZELUnicodeString yields
// null instead of throwing when memory (or the test seam) fails.
#pragma once

#include <cstddef>
#include <string>

#include "ZELSystemExport.h"

class ZEL_SYSTEM_API ZELUnicodeString {
 public:
  ZELUnicodeString() noexcept;
  ZELUnicodeString(const char* utf8) noexcept;  // NOLINT: implicit from text; null gives ""
  ZELUnicodeString(const ZELUnicodeString& other) noexcept;
  ZELUnicodeString(ZELUnicodeString&& other) noexcept;
  ~ZELUnicodeString();

  ZELUnicodeString& operator=(const char* utf8) noexcept;  // null gives ""
  ZELUnicodeString& operator=(const ZELUnicodeString& other) noexcept;
  ZELUnicodeString& operator=(ZELUnicodeString&& other) noexcept;

  // The text, valid while the string lives unchanged.
  operator const char*() const noexcept;  // NOLINT: the platform's conversion
  const char* ConvertToChar() const noexcept;

  int GetLengthInByte() const noexcept;
  int GetLengthInChar() const noexcept;  // code points; a byte that starts no valid sequence counts as one
  int IsEmpty() const noexcept;

  int operator==(const ZELUnicodeString& other) const noexcept;
  int operator!=(const ZELUnicodeString& other) const noexcept;
  int operator==(const char* utf8) const noexcept;

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

 private:
  std::string text_;
};
