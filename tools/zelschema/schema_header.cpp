/*
 * Builds the text of a C++ header from a parsed declaration file. MakeHeader sends each
 * declaration through WriteDeclaration, which appends a comment, a helper enum or array where
 * needed, and one constant to a shared body. One Names object spans the whole run, so that a clash
 * between names at namespace level is found. The result is assembled only when no declaration had
 * a problem. Among the code fragments passed around, an empty string means that there is nothing
 * to write.
 */
#include "schema_header.h"

#include <map>
#include <utility>

#include "ZELSettingSchema.h"
#include "cpp_text.h"

namespace zel::schema {

namespace {

const char* CppType(const ZELSettingDeclaration& d) {
  switch (d.GetType()) {
    case ZELSettingType_Int: return "int";
    case ZELSettingType_Short: return "short";
    case ZELSettingType_Double: return "double";
    case ZELSettingType_String: break;
  }
  return "ZELUnicodeString";
}

std::string NumberLiteral(const ZELSettingDeclaration& d, double value) {
  if (d.GetType() == ZELSettingType_Double) return DoubleLiteral(value);
  return std::to_string(static_cast<long long>(value));
}

// The names the header declares, and the key each one stands for.
class Names {
 public:
  Names() {
    // The names MakeHeader writes itself, held with an empty key, by which Take words the problem
    // differently.
    used_.emplace("kRepository", std::make_pair(std::string(), 0));
    used_.emplace("Repository", std::make_pair(std::string(), 0));
  }
  bool Take(const std::string& name, const ZELSettingDeclaration& d, std::vector<HeaderProblem>& problems) {
    auto [at, added] = used_.emplace(name, std::make_pair(std::string(d.GetKey()), d.GetLine()));
    if (added) return true;
    const auto& [key, line] = at->second;
    problems.push_back({d.GetLine(), std::string(d.GetKey()) + " becomes the name " + name + " in C++, which " +
                                         (key.empty() ? std::string("the header declares itself")
                                                      : key + " (line " + std::to_string(line) + ") takes already")});
    return false;
  }

 private:
  std::map<std::string, std::pair<std::string, int>> used_;
};

// The declaration's limits as a ZELSettingLimits, or "" when it has none.
std::string Limits(const ZELSettingDeclaration& d) {
  double min = 0, max = 0;
  bool hasMin = d.GetMinimum(min) == 0, hasMax = d.GetMaximum(max) == 0;
  if (!hasMin && !hasMax) return {};
  // An int with minimum 1 and maximum 10 gives ZELSettingLimits<int>{true, 1, true, 10}. The flags
  // tell which bound counts when only one is declared.
  return std::string("ZELSettingLimits<") + CppType(d) + ">{" + (hasMin ? "true" : "false") + ", " +
         NumberLiteral(d, min) + ", " + (hasMax ? "true" : "false") + ", " + NumberLiteral(d, max) + "}";
}

std::string DefaultValue(const ZELSettingDeclaration& d, long index) {
  if (d.GetType() == ZELSettingType_String) return StringLiteral(d.GetDefaultString(index));
  double value = 0;
  d.GetDefaultNumber(index, value);
  return NumberLiteral(d, value);
}

std::string DefaultList(const ZELSettingDeclaration& d) {
  std::string list = "{";
  for (long i = 0; i < d.GetDefaultCount(); ++i) list += (i ? ", " : "") + DefaultValue(d, i);
  return list + "}";
}

// "{"KEY"" followed by the arguments, and "}".
std::string Arguments(const ZELSettingDeclaration& d, std::initializer_list<std::string> rest) {
  // Empty arguments vanish and later ones move up. A default that is an empty string is kept,
  // because it arrives as its two quote characters.
  std::string text = "{" + StringLiteral(d.GetKey());
  for (const std::string& argument : rest)
    if (!argument.empty()) text += ", " + argument;
  return text + "}";
}

// Helpers go to out before the constant that uses them. On false, out may hold part of a
// declaration; MakeHeader then drops the whole body.
bool WriteDeclaration(const ZELSettingDeclaration& d, Names& names, std::string& out,
                      std::vector<HeaderProblem>& problems) {
  std::string id = Identifier(d.GetKey());
  if (!names.Take(id, d, problems)) return false;
  std::string type = CppType(d);
  bool number = d.GetType() != ZELSettingType_String;
  bool hasDefault = d.GetDefaultCount() > 0;
  out += "\n// " + CommentText(d.GetKey()) + ": " + CommentText(d.GetSummary()) + "\n";
  if (const char* limits = d.GetLimitsText(); *limits) out += "// Limits: " + CommentText(limits) + "\n";

  std::string enumName;
  if (number && d.GetChoiceCount() > 0) {
    // Helper names go through Take too: a key Mode with number choices clashes with a key named
    // ModeChoice. Enumerators cannot clash with keys, being scoped in their enum.
    enumName = id + "Choice";
    if (!names.Take(enumName, d, problems)) return false;
    out += "enum class " + enumName + " : " + type + " {";
    for (long i = 0; i < d.GetChoiceCount(); ++i) {
      int value = 0;
      d.GetChoiceValue(i, value);
      out += std::string(i ? ", " : " ") + Identifier(d.GetChoiceName(i)) + " = " + std::to_string(value);
    }
    out += " };\n";
  }
  std::string choices;
  if (!number && d.GetChoiceCount() > 0) {
    std::string array = id + "Choices";
    if (!names.Take(array, d, problems)) return false;
    out += "inline constexpr const char* const " + array + "[] = {";
    for (long i = 0; i < d.GetChoiceCount(); ++i) out += (i ? ", " : "") + StringLiteral(d.GetChoiceName(i));
    out += "};\n";
    choices = array + ", " + std::to_string(d.GetChoiceCount());
  }

  long count = d.GetCount();
  std::string line;
  if (count == 1 && !number) {
    // nullptr holds the place of a missing default. An empty argument would vanish and let the
    // choices array slide into that place.
    line = "ZELDeclaredSetting<ZELUnicodeString> " + id +
           Arguments(d, {hasDefault ? DefaultValue(d, 0) : "nullptr", choices});
  } else if (count == 1 && !enumName.empty()) {
    // The default is read as a number, so the choice with that value supplies the name: with On =
    // 1 and a default of 1, ModeChoice::On. Without a default, value stays empty and Arguments
    // leaves it out.
    std::string value;
    for (long i = 0; hasDefault && i < d.GetChoiceCount(); ++i) {
      int choice = 0;
      double stored = 0;
      d.GetChoiceValue(i, choice);
      d.GetDefaultNumber(0, stored);
      if (choice == static_cast<int>(stored)) value = enumName + "::" + Identifier(d.GetChoiceName(i));
    }
    line = "ZELDeclaredSetting<" + enumName + "> " + id + Arguments(d, {value});
  } else if (count == 1) {
    line = "ZELDeclaredSetting<" + type + "> " + id + Arguments(d, {hasDefault ? DefaultValue(d, 0) : "", Limits(d)});
  } else if (count > 1) {
    line = "ZELDeclaredSetting<" + type + "[" + std::to_string(count) + "]> " + id +
           Arguments(d, {hasDefault ? DefaultList(d) : "", number ? Limits(d) : ""});
  } else {
    std::string defaults;
    // With a count below 1, the defaults go in an array of their own, passed with its length: 80
    // and 443 for Ports give PortsDefault[] = {80, 443} and the arguments PortsDefault, 2.
    if (hasDefault) {
      std::string array = id + "Default";
      if (!names.Take(array, d, problems)) return false;
      out += std::string("inline constexpr ") + (number ? type : "const char* const") + " " + array +
             "[] = " + DefaultList(d) + ";\n";
      defaults = array + ", " + std::to_string(d.GetDefaultCount());
    }
    line = "ZELDeclaredSetting<" + type + "[]> " + id + Arguments(d, {defaults, number ? Limits(d) : ""});
  }
  out += "inline constexpr " + line + ";\n";
  return true;
}

}  // namespace

std::string DefaultNamespace(const ZELSettingSchema& schema) {
  std::string module = schema.GetModule();
  if (module.empty()) {
    std::string file = schema.GetFile();
    file = file.substr(file.rfind('/') + 1);
    // Cuts at the first dot: conf/mail.client.txt gives mail, hence mail::settings. Without a
    // slash, npos + 1 wraps to 0 above; without a dot, the whole name stays.
    module = file.substr(0, file.find('.'));
  }
  return Identifier(module) + "::settings";
}

bool MakeHeader(const ZELSettingSchema& schema, const std::string& nameSpace, const std::string& source,
                std::string& text, std::vector<HeaderProblem>& problems) {
  if (*schema.GetSwitchClass()) {
    problems.push_back({1, "the file declares switches: accessors are made for the keys of a repository"});
    return false;
  }
  std::string body;
  Names names;
  bool good = true;
  // WriteDeclaration stands left of && so that it still runs after an earlier failure, and one run
  // reports clashes from all the declarations.
  for (long i = 0; i < schema.GetDeclarationCount(); ++i)
    good = WriteDeclaration(*schema.GetDeclaration(i), names, body, problems) && good;
  if (!good) return false;
  // nameSpace goes in unchanged, so the caller must pass a valid one. The repository's name is
  // written twice, cleaned for a comment and escaped for a literal.
  text = "// Generated by zelschema from " + CommentText(source) +
         ": change that file, not this one.\n"
         "// The keys it declares in the repository " +
         CommentText(schema.GetRepository()) +
         ", each with its key prepared when this compiles, its default and its\n"
         "// limits (ZELDeclaredSetting.h).\n"
         "#pragma once\n\n"
         "#include <bit>\n\n"
         "#include \"ZELDeclaredSetting.h\"\n\n"
         "namespace " +
         nameSpace +
         " {\n\n"
         "inline constexpr const char kRepository[] = " +
         StringLiteral(schema.GetRepository()) +
         ";\n"
         "// The repository, opened once for the process (ZELSettingRepository::GetRepository).\n"
         "inline ZELSettingRepository* Repository() {\n"
         "  return ZELSettingRepository::GetRepository(kRepository, 0, ZELSettingRepository::UserAccess, nullptr);\n"
         "}\n" +
         body + "\n}  // namespace " + nameSpace + "\n";
  return true;
}

}  // namespace zel::schema
