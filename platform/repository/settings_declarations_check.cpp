// Whether a value keeps to its key's declaration: the one rule that the declaration files'
// defaults, the repository's writes and the tool's checks all follow.
#include "settings_declarations.h"
#include "settings_file_format.h"

namespace zel::settings {

namespace {

// A number as a settings file writes it, without its type.
std::string NumberText(ValueType type, double number) {
  // A limit is held as a double even for an int or short key, and std::to_string would write 10 as
  // "10.000000" without the cast.
  if (type != ValueType::Double) return std::to_string(static_cast<std::int64_t>(number));
  std::string text;
  AppendValueText(text, Value::Double(number));
  // AppendValueText puts the type before the number, as in "double 0.5", so what follows the first
  // blank is the number alone.
  return text.substr(text.find(' ') + 1);
}

std::string ElementText(const Value& value, std::uint32_t index) {
  if (value.type() == ValueType::String) {
    std::string text;
    AppendQuoted(text, value.StringAt(index));
    return text;
  }
  if (value.type() == ValueType::Double) return NumberText(ValueType::Double, value.DoubleAt(index));
  return std::to_string(value.IntAt(index));
}

}  // namespace

std::string LimitsText(const KeyDeclaration& declaration) {
  const KeyDeclaration& d = declaration;
  std::string text;
  for (const DeclaredChoice& choice : d.choices) {
    if (!text.empty()) text += ", ";
    if (d.type == ValueType::String)
      AppendQuoted(text, choice.name);
    else
      text += choice.name + " (" + std::to_string(choice.number) + ")";
  }
  // Choices win over a range. A string choice adds at least its quotes, so the text is empty here
  // only when there are no choices.
  if (!text.empty()) return text;
  if (d.hasMin && d.hasMax) return NumberText(d.type, d.min) + " to " + NumberText(d.type, d.max);
  if (d.hasMin) return "at least " + NumberText(d.type, d.min);
  if (d.hasMax) return "at most " + NumberText(d.type, d.max);
  return {};
}

std::string LimitProblem(const KeyDeclaration& declaration, const Value& value, std::uint32_t index) {
  const KeyDeclaration& d = declaration;
  if (!d.choices.empty()) {
    // The parser refuses choices on a double key, so for a parsed declaration IntAt is asked of
    // int and short values only.
    for (const DeclaredChoice& choice : d.choices)
      if (d.type == ValueType::String ? value.StringAt(index) == choice.name : value.IntAt(index) == choice.number)
        return {};
    return Printable(d.key) + ": " + ElementText(value, index) + " is not one of its choices: " + LimitsText(d);
  }
  if (!d.hasMin && !d.hasMax) return {};
  double number = value.type() == ValueType::Double ? value.DoubleAt(index) : static_cast<double>(value.IntAt(index));
  // Written so that nan keeps to no limit.
  if (d.hasMin && !(number >= d.min))
    return Printable(d.key) + ": " + ElementText(value, index) + " is below its minimum " + NumberText(d.type, d.min);
  // Both limits belong to the range: with a maximum of 1000, 1000 passes and 1000.5 does not.
  if (d.hasMax && !(number <= d.max))
    return Printable(d.key) + ": " + ElementText(value, index) + " is above its maximum " + NumberText(d.type, d.max);
  return {};
}

std::string ValueProblem(const KeyDeclaration& declaration, const Value& value) {
  const KeyDeclaration& d = declaration;
  // The type comes first because LimitProblem picks StringAt or IntAt by the declared type and
  // relies on the value having it.
  if (value.type() != d.type)
    return Printable(d.key) + " is declared " + TypeName(d.type) + ", not " + TypeName(value.type());
  if (d.count != 0 && value.count() != d.count)
    return Printable(d.key) + " holds " + std::to_string(d.count) + (d.count == 1 ? " value" : " values") + ", not " +
           std::to_string(value.count());
  // Stops at the first element that fails: with a minimum of 0.5, the values 1 0.1 0.2 give a
  // message about 0.1 alone. A list without elements passes.
  for (std::uint32_t i = 0; i < value.count(); ++i)
    if (std::string problem = LimitProblem(d, value, i); !problem.empty()) return problem;
  return {};
}

}  // namespace zel::settings
