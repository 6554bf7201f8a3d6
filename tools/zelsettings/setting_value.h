// Setting values as the tool handles them: the settings platform's own zel::settings::Value,
// read from and written as the value text of a settings file ("double 0.01",
// "string \"X\" \"Y\""), built from command-line words, and shown as words or JSON.
// Command-line words are judged by ZELSettingFile::FormatValue and value text by the file
// format's parser, so the tool accepts exactly what the library does.
#pragma once

#include <concepts>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_catalogue.h"
#include "settings_value.h"

namespace zelsettings {

using zel::settings::Value;
using zel::settings::ValueType;

ValueType TypeOf(const zel::settings::CatalogueEntry& entry);
// "int", "short", "double" or "string"; nullopt for any other name.
std::optional<ValueType> TypeNamed(std::string_view name);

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

// Whether the library reads v as a value of type: the library's own rule (settings_value.h).
using zel::settings::ReadableAs;

// count numbers of type T (int, short or double) as a value, and element i of a numeric value
// as T.
template <class T>
Value NumbersValue(const T* values, std::uint32_t count) {
  if constexpr (std::same_as<T, double>) {
    return Value::Doubles(values, count);
  } else {
    std::vector<std::int64_t> wide(values, values + count);
    return Value::Numbers(std::same_as<T, short> ? ValueType::Short : ValueType::Int, wide.data(), count);
  }
}
template <class T>
T NumberAt(const Value& v, std::uint32_t i) {
  if constexpr (std::same_as<T, double>)
    return v.DoubleAt(i);
  else
    return static_cast<T>(v.IntAt(i));
}

// The catalogue's default of entry; nullopt for the lists of any length, which have none.
std::optional<Value> DefaultOf(const zel::settings::CatalogueEntry& entry);

}  // namespace zelsettings
