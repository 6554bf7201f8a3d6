// One setting's value as the repository holds it and a settings file writes it: a type and zero
// or more values of that type (none is an empty list). For tools that read, show and write values
// (zelsettings), so that they follow the library's own rules rather than copies of them:
// - Parse reads a value text, what follows the '=' of a line ("double 0.01", "string \"a\" \"b\"",
//   never "locked"), by the file's own reader; Format writes one as a settings file does (numbers
//   in the shortest form that reads back to the same bits, strings with their escapes), and
//   FormatValues writes each of its values so.
// - GetNumber gives a value as int, short or double only where that is exact, and IsReadableAs
//   says whether a read of that type gets every value: the rule of every read of the repository
//   (ZELSettingRepository::ReadSetting). Strings and numbers never convert.
// - Equality is exact: same type, same count, doubles compared by their bits.
// - No member throws. Statuses (ZELSettingStatus.h): 0; 2 a bad argument (no such value, a null
//   array or entry, text that is no value text); 3 not convertible; 5 out of memory. A call that
//   fails leaves the value as it was, and its outputs too unless it says otherwise.
// - Copies need memory, so there is no copy constructor: Assign copies and says when it cannot.
// - The layout holds no standard-library type and every member is out of line (README), so a
//   caller built with another standard-library configuration shares it.
#pragma once

#include "ZELSettingStatus.h"
#include "ZELSystemExport.h"

class ZELUnicodeString;

enum ZELSettingValueType {
  ZELSettingValueType_Int = 0,
  ZELSettingValueType_Short = 1,
  ZELSettingValueType_Double = 2,
  ZELSettingValueType_String = 3,
};

class ZEL_SYSTEM_API ZELSettingValue {
 public:
  ZELSettingValue() noexcept;                         // an empty list of int
  ZELSettingValue(ZELSettingValue&& other) noexcept;  // other is left an empty list of int
  ZELSettingValue& operator=(ZELSettingValue&& other) noexcept;
  ~ZELSettingValue();
  ZELSettingValue(const ZELSettingValue&) = delete;
  ZELSettingValue& operator=(const ZELSettingValue&) = delete;
  long Assign(const ZELSettingValue& other) noexcept;

  // count values of that type; strings are NUL-terminated (a string cannot hold a NUL byte).
  long Set(const int* values, long count) noexcept;
  long Set(const short* values, long count) noexcept;
  long Set(const double* values, long count) noexcept;
  long Set(const char* const* strings, long count) noexcept;

  // 2 when valueText is none, with the reason in reason when given ("unterminated string").
  long Parse(const char* valueText, ZELUnicodeString* reason = nullptr) noexcept;
  long Format(ZELUnicodeString& valueText) const noexcept;
  // The first count values as each stands in a value text, one in each of texts[0..count): "0.01",
  // "-3", "\"a b\"" (a string in its quotes, with its escapes). 2 when the value holds fewer;
  // on 5 some of the texts may hold theirs already.
  long FormatValues(ZELUnicodeString* texts, long count) const noexcept;

  ZELSettingValueType GetType() const noexcept;
  long GetCount() const noexcept;
  // Value index as that type: 3 when it is a string or does not convert exactly.
  long GetNumber(long index, int& value) const noexcept;
  long GetNumber(long index, short& value) const noexcept;
  long GetNumber(long index, double& value) const noexcept;
  // The first count strings (one walk of the list): bytes[i] and lengths[i] for string i, valid
  // while the value lives unchanged, with no NUL among them and not NUL-terminated. 2 when the
  // value holds fewer, 3 for a value of numbers (none of them, count 0, is always given).
  long GetStrings(const char** bytes, long* lengths, long count) const noexcept;
  // 1 when a read of type gets every value (an empty list reads as any type), else 0.
  int IsReadableAs(ZELSettingValueType type) const noexcept;

  bool operator==(const ZELSettingValue& other) const noexcept;
  bool operator!=(const ZELSettingValue& other) const noexcept;

  // "int", "short", "double", "string"; "?" for any other number.
  static const char* TypeName(ZELSettingValueType type) noexcept;
  // The type that name names: 0, or 2 for any other name (type is left as it was).
  static long TypeNamed(const char* name, ZELSettingValueType& type) noexcept;

 private:
  alignas(8) unsigned char value_[16];  // the repository's own value, made in place
};
