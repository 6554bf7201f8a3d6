#include "setting_value.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "ZELSettingFile.h"
#include "ZELUnicodeString.h"
#include "settings_file_format.h"

namespace zelsettings {

using zel::settings::CatalogueEntry;
using zel::settings::SettingType;

ValueType TypeOf(const CatalogueEntry& entry) {
  switch (entry.type) {
    case SettingType::Int: return ValueType::Int;
    case SettingType::Short: return ValueType::Short;
    case SettingType::Double: return ValueType::Double;
    case SettingType::String: return ValueType::String;
  }
  return ValueType::String;
}

std::optional<ValueType> TypeNamed(std::string_view name) {
  for (ValueType type : {ValueType::Int, ValueType::Short, ValueType::Double, ValueType::String})
    if (name == zel::settings::TypeName(type)) return type;
  return std::nullopt;
}

std::string ValueText(const Value& v) {
  std::string text;
  zel::settings::AppendValueText(text, v);
  return text;
}

std::string ValuesText(const Value& v) {
  std::string text = ValueText(v);
  std::size_t blank = text.find(' ');
  return blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

namespace {

class OneEntry : public zel::settings::ParseVisitor {
 public:
  std::optional<Value> value;
  void Entry(std::string_view, Value&& parsed, bool locked, int) override {
    if (!locked) value = std::move(parsed);
  }
  void BadLine(int, std::string) override {}
};

}  // namespace

std::optional<Value> DecodeValueText(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  OneEntry entry;
  zel::settings::ParseSettingsText("K = " + text, zel::settings::FileKind::User, entry);
  return std::move(entry.value);
}

std::optional<Value> ValueFromWords(ValueType type, const std::vector<std::string>& words, std::string& problem) {
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  ZELUnicodeString text, error;
  if (ZELSettingFile::FormatValue(zel::settings::TypeName(type), pointers.data(), static_cast<int>(pointers.size()),
                                  text, error) != 0) {
    problem = error.ConvertToChar();
    return std::nullopt;
  }
  std::optional<Value> value = DecodeValueText(text.ConvertToChar());
  if (!value) problem = "not a value";
  return value;
}

std::vector<std::string> Words(const Value& v) {
  std::vector<std::string> words;
  if (v.type() == ValueType::String) {
    v.ForEachString([&](std::string_view s) { words.emplace_back(s); });
    return words;
  }
  // Numbers as the file writes them hold no blanks.
  std::string text = ValuesText(v);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::vector<std::string> EscapedWords(const Value& v) {
  if (v.type() != ValueType::String) return Words(v);
  std::vector<std::string> words;
  v.ForEachString([&](std::string_view s) {
    std::string quoted;
    zel::settings::AppendQuoted(quoted, s);
    words.push_back(quoted.substr(1, quoted.size() - 2));
  });
  return words;
}

nlohmann::ordered_json ValueJson(const Value& v) {
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  std::vector<std::string> words = Words(v);
  for (std::uint32_t i = 0; i < v.count(); ++i) {
    switch (v.type()) {
      case ValueType::Int:
      case ValueType::Short: values.push_back(v.IntAt(i)); break;
      case ValueType::Double:
        if (std::isfinite(v.DoubleAt(i)))
          values.push_back(v.DoubleAt(i));
        else
          values.push_back(words[i]);
        break;
      case ValueType::String: values.push_back(words[i]); break;
    }
  }
  return values;
}

std::optional<Value> DefaultOf(const CatalogueEntry& entry) {
  if (!entry.hasDefault) return std::nullopt;
  const auto count = static_cast<std::uint32_t>(entry.count);
  if (entry.type == SettingType::String) {
    std::vector<std::string_view> texts(entry.texts.begin(), entry.texts.begin() + entry.count);
    return Value::Strings(texts.data(), count);
  }
  if (entry.type == SettingType::Double) {
    std::vector<double> numbers(count, entry.number);
    return Value::Doubles(numbers.data(), count);
  }
  std::vector<std::int64_t> numbers(count, static_cast<std::int64_t>(entry.number));
  return Value::Numbers(TypeOf(entry), numbers.data(), count);
}

}  // namespace zelsettings
