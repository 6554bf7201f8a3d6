// Text of the platform: a sequence of bytes holding UTF-8, with no NUL byte inside.
// Bytes are kept exactly as given (no validation or normalisation), so any text read from a
// settings file comes back unchanged. Allocated as a single object, a ZELUnicodeString yields
// null instead of throwing when memory fails.
// - A text too long for the string's own 15 bytes takes a block through ZELAllocation.h. When
//   that block cannot be had, an assignment leaves the string as it was and a copy starts empty.
// - Every member that touches the text is out of line and the layout holds no standard-library
//   type, so a caller built with another standard-library configuration (say
//   -D_GLIBCXX_USE_CXX11_ABI=0) shares it.
#pragma once

#include <cstddef>
#include <cstdint>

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
  friend struct ZELUnicodeStringAccess;  // the platform's own fill from bytes without a NUL
  char* text_;                           // inline_, or a block from ZELAllocate; always NUL-terminated
  std::uint32_t length_;                 // bytes before the NUL
  std::uint32_t capacity_;               // bytes text_ holds before its NUL
  char inline_[16];
};
