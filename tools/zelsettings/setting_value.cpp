/*
 * Converts setting values between command-line words, value text, separate strings and JSON,
 * leaving parsing and formatting to the library. Words are first formatted as value text and then
 * parsed by DecodeValueText, so both kinds of input take the same last step. Input that may be
 * wrong comes back as nullopt; other failed library calls go through Require, which throws, so the
 * lines after it can rely on the result.
 */
#include "setting_value.h"

#include <cmath>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ZELSettingFile.h"
#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"

namespace zelsettings {

using zel::settings::CatalogueEntry;
using zel::settings::SettingType;

void Require(long status) {
  if (status == ZELSettingStatus_Ok) return;
  // Kept apart from the other failures so that running out of memory is not reported as a refused
  // value.
  if (status == ZELSettingStatus_NoMemory) throw std::bad_alloc();
  throw std::invalid_argument("the settings library refused a value (status " + std::to_string(status) + ")");
}

ValueType TypeOf(const CatalogueEntry& entry) {
  switch (entry.type) {
    case SettingType::Int: return ZELSettingValueType_Int;
    case SettingType::Short: return ZELSettingValueType_Short;
    case SettingType::Double: return ZELSettingValueType_Double;
    case SettingType::String: return ZELSettingValueType_String;
  }
  // Reached only if the entry holds a number outside the four enumerators; without it the function
  // could end without returning a value.
  return ZELSettingValueType_String;
}

std::optional<ValueType> TypeNamed(const std::string& name) {
  ValueType type;
  if (ZELSettingValue::TypeNamed(name.c_str(), type) != 0) return std::nullopt;
  return type;
}

Value Copy(const Value& v) {
  Value copy;
  Require(copy.Assign(v));
  return copy;
}

std::optional<Value> Copy(const std::optional<Value>& v) {
  if (!v) return std::nullopt;
  return Copy(*v);
}

std::string ValueText(const Value& v) {
  ZELUnicodeString text;
  Require(v.Format(text));
  return text.ConvertToChar();
}

std::string ValuesText(const Value& v) {
  std::string text = ValueText(v);
  // The type word holds no blank, so the first one ends it, and later blanks inside quoted strings
  // do not matter: "double 0.01" gives "0.01". A value without elements is the type word alone and
  // gives an empty string.
  std::size_t blank = text.find(' ');
  return blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

std::optional<Value> DecodeValueText(const std::string& text) {
  Value value;
  const long status = value.Parse(text.c_str());
  // Only this status means that the text is no value; any other failure, such as exhausted memory,
  // throws instead of passing for bad input.
  if (status == ZELSettingStatus_BadArgument) return std::nullopt;
  Require(status);
  return value;
}

std::optional<Value> ValueFromWords(ValueType type, const std::vector<std::string>& words, std::string& problem) {
  std::vector<const char*> pointers;
  // The pointers refer to the caller's strings, so words must stay unchanged until FormatValue has
  // returned.
  for (const std::string& word : words) pointers.push_back(word.c_str());
  ZELUnicodeString text, error;
  if (ZELSettingFile::FormatValue(TypeName(type), pointers.data(), static_cast<int>(pointers.size()), text, error) !=
      0) {
    problem = error.ConvertToChar();
    return std::nullopt;
  }
  std::optional<Value> value = DecodeValueText(text.ConvertToChar());
  if (!value) problem = "not a value";
  return value;
}

namespace {

// Each value as it stands in a value text.
std::vector<std::string> FormattedWords(const Value& v) {
  std::vector<ZELUnicodeString> texts(static_cast<std::size_t>(v.GetCount()));
  Require(v.FormatValues(texts.data(), v.GetCount()));
  // Two iterators select the range constructor, which converts each library string to a
  // std::string.
  return {texts.begin(), texts.end()};
}

}  // namespace

std::vector<std::string> Words(const Value& v) {
  // Formatted strings would carry quotes and escapes, so only numbers take that route; strings are
  // fetched as bytes.
  if (v.GetType() != ZELSettingValueType_String) return FormattedWords(v);
  const auto count = static_cast<std::size_t>(v.GetCount());
  std::vector<const char*> bytes(count);
  std::vector<long> lengths(count);
  Require(v.GetStrings(bytes.data(), lengths.data(), v.GetCount()));
  std::vector<std::string> words;
  words.reserve(count);
  // The length is passed along so that a zero byte inside a string does not cut it short.
  for (std::size_t i = 0; i < count; ++i) words.emplace_back(bytes[i], static_cast<std::size_t>(lengths[i]));
  return words;
}

std::vector<std::string> EscapedWords(const Value& v) {
  std::vector<std::string> words = FormattedWords(v);
  // Each formatted string has at least its two quotes, so the subtraction cannot go below zero: ""
  // gives an empty word. Numbers have no quotes and stay whole.
  if (v.GetType() == ZELSettingValueType_String)
    for (std::string& word : words) word = word.substr(1, word.size() - 2);  // without its quotes
  return words;
}

nlohmann::ordered_json ValueJson(const Value& v) {
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  std::vector<std::string> words = Words(v);
  for (long i = 0; i < v.GetCount(); ++i) {
    const std::string& word = words[static_cast<std::size_t>(i)];
    switch (v.GetType()) {
      case ZELSettingValueType_Int:
      // Every short fits an int, so one branch serves both types.
      case ZELSettingValueType_Short: values.push_back(NumberAt<int>(v, i).value_or(0)); break;
      case ZELSettingValueType_Double: {
        const double number = NumberAt<double>(v, i).value_or(0);
        // The JSON library would write inf and nan as null, so these go in as their words instead.
        if (std::isfinite(number))
          values.push_back(number);
        else
          values.push_back(word);
        break;
      }
      case ZELSettingValueType_String: values.push_back(word); break;
    }
  }
  return values;
}

Value StringsValue(const char* const* strings, long count) {
  Value value;
  Require(value.Set(strings, count));
  return value;
}

Value StringsValue(const std::vector<std::string>& strings) {
  std::vector<const char*> pointers;
  pointers.reserve(strings.size());
  for (const std::string& string : strings) pointers.push_back(string.c_str());
  return StringsValue(pointers.data(), static_cast<long>(pointers.size()));
}

// Strings have a default text for each position, while numbers have a single default that is
// repeated: a count of 3 with 0.5 gives 0.5 three times. The number is cast to the entry's type
// first, so that the value gets that type.
std::optional<Value> DefaultOf(const CatalogueEntry& entry) {
  if (!entry.hasDefault) return std::nullopt;
  const auto count = static_cast<std::size_t>(entry.count);
  if (entry.type == SettingType::String) return StringsValue(entry.texts.data(), entry.count);
  if (entry.type == SettingType::Double) {
    std::vector<double> numbers(count, entry.number);
    return NumbersValue(numbers.data(), entry.count);
  }
  if (entry.type == SettingType::Short) {
    std::vector<short> numbers(count, static_cast<short>(entry.number));
    return NumbersValue(numbers.data(), entry.count);
  }
  std::vector<int> numbers(count, static_cast<int>(entry.number));
  return NumbersValue(numbers.data(), entry.count);
}

}  // namespace zelsettings
