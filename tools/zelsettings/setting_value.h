// Setting values as the tool handles them: the library's ZELSettingValue, read from and written
// as the value text of a settings file ("double 0.01", "string \"X\" \"Y\""), built from
// command-line words, and shown as words or JSON. Command-line words are judged by
// ZELSettingFile::FormatValue and value text by ZELSettingValue::Parse, so the tool accepts
// exactly what the library does; whether a value reads as a type is the library's rule too.
// Memory that runs out in the library throws std::bad_alloc here, as it does in the tool's own code.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZELSettingStatus.h"
#include "ZELSettingValue.h"
#include "settings_catalogue.h"

namespace zelsettings {

using Value = ZELSettingValue;
using ValueType = ZELSettingValueType;

ValueType TypeOf(const zel::settings::CatalogueEntry& entry);
// "int", "short", "double" or "string".
inline const char* TypeName(ValueType type) { return ZELSettingValue::TypeName(type); }
// The type of that name; nullopt for any other name.
std::optional<ValueType> TypeNamed(const std::string& name);

// A copy of v.
Value Copy(const Value& v);
std::optional<Value> Copy(const std::optional<Value>& v);

// The value text of v, as DescribeEntry and the files write it.
std::string ValueText(const Value& v);
// The value text without its type word: "0.01", "\"X\" \"Y\"".
std::string ValuesText(const Value& v);
// nullopt when text is not value text.
std::optional<Value> DecodeValueText(const std::string& text);

// words as values of type; on failure nullopt, with the reason in problem.
std::optional<Value> ValueFromWords(ValueType type, const std::vector<std::string>& words, std::string& problem);
// Each value as one word: numbers as a file writes them, strings as they are.
std::vector<std::string> Words(const Value& v);
// Each value as one line's text: numbers as a file writes them, strings with the escapes of a
// settings file (\\ \" \n \t \r \xHH) but without its quotes, so that none holds a line end.
std::vector<std::string> EscapedWords(const Value& v);
// An array: numbers as JSON numbers (inf and nan, which JSON lacks, as the strings a file
// writes), strings as JSON strings.
nlohmann::ordered_json ValueJson(const Value& v);

// Whether the library reads v as a value of type.
inline bool ReadableAs(const Value& v, ValueType type) { return v.IsReadableAs(type) != 0; }

// Throws std::bad_alloc for the library's status 5, std::invalid_argument for any other failure.
void Require(long status);

// count numbers of type T (int, short or double) as a value.
template <class T>
Value NumbersValue(const T* values, long count) {
  Value v;
  Require(v.Set(values, count));
  return v;
}
// Value i of v as T (int, short or double), where that is exact; nullopt otherwise.
template <class T>
std::optional<T> NumberAt(const Value& v, long i) {
  T number{};
  if (v.GetNumber(i, number) != 0) return std::nullopt;
  return number;
}
// Value i of v as T, for a value of T's own type: std::invalid_argument when it does not convert.
template <class T>
T RequireNumber(const Value& v, long i) {
  std::optional<T> number = NumberAt<T>(v, i);
  if (!number) Require(ZELSettingStatus_NotConvertible);
  return *number;
}
// count strings as a value; strings as a value.
Value StringsValue(const char* const* strings, long count);
Value StringsValue(const std::vector<std::string>& strings);

// The catalogue's default of entry; nullopt for the lists of any length, which have none.
std::optional<Value> DefaultOf(const zel::settings::CatalogueEntry& entry);

}  // namespace zelsettings
