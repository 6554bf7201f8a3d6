// Declaration files: what a repository's keys are (type, count, default, meaning, limits), or
// what a class's switches answer, read by the settings file's own rules (settings_file_format.h)
// through its one parser. A file reads like a settings file whose lines are a key's default,
// each followed by lines of its attributes, whose names start with '.':
//   # zel-schema 1
//   .repository = string "Velmora"          the repository the keys belong to (or, for a
//   .module = string "ExampleModule"        file of switches, .switches = string "CLASS")
//   .complete = int 1                       optional: its files declare every key it holds
//   MyModuleSpacing = double 10             KEY = TYPE DEFAULT...: no value means no default
//   .summary = string "Spacing of the grid"    one line, required
//   .description = string "More text"          optional; several lines are joined by a blank
//   .count = int 1                             optional with a default; string "list" for a list
//   .min = double 0.5                          numbers: .min/.max of the key's own type
//   .max = double 1000
//   .choices = string "solid" "dashed"         strings: the values allowed
//   .choice.off = int 0                        integers: a name for each value allowed
//   .kind = string "cached"                    switches: cached, inverted, constant, delegated,
//   .variable = string "KRT_SILHOUETTE"        with the variable a cached switch looks up or
//   .function = string "Class::Function"       the function a delegated one asks
// A bad line is skipped and reported with its line, as in settings files; a declaration whose
// own parts disagree (a default outside its limits, a count its default does not have) is
// dropped and reported at its key's line, and the attribute lines below a bad key line are
// skipped with it, so that no attribute ever lands on another key. No I/O here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings_value.h"

namespace zel::settings {

enum class SwitchKind : std::uint8_t { None, Cached, Inverted, Constant, Delegated };

struct DeclaredChoice {
  std::string name;         // strings: the value itself
  std::int64_t number = 0;  // integers: the value the name stands for
};

struct KeyDeclaration {
  std::string key;
  ValueType type = ValueType::Int;
  std::uint32_t count = 1;  // how many values the key holds; 0 for a list of any length
  Value defaults;           // no values: no default (readers keep their own)
  int line = 0;             // the key's line
  std::string summary;
  std::string description;
  bool hasMin = false, hasMax = false;
  double min = 0, max = 0;  // exact for int and short keys too
  std::vector<DeclaredChoice> choices;
  SwitchKind switchKind = SwitchKind::None;  // a switch's declaration; None for a key
  std::string variable;                      // cached and inverted switches
  std::string function;                      // delegated switches
};

struct DeclarationProblem {
  int line;
  std::string reason;
};

struct DeclarationFile {
  std::string repository;   // a file of settings: the repository its keys belong to
  std::string switchClass;  // a file of switches: the class that answers them
  std::string module;
  bool complete = false;
  std::vector<KeyDeclaration> declarations;  // in the file's order
  std::vector<DeclarationProblem> problems;  // by line
};

// Reads a declaration file's text. Throws std::bad_alloc only, when memory runs out.
DeclarationFile ParseDeclarations(std::string_view text);

// Empty when value agrees with what declaration says of the key's type, count and limits; else
// why not, naming the key: "SnapMode is declared int, not double",
// "MyModuleSpacing: 0.1 is below its minimum 0.5".
std::string ValueProblem(const KeyDeclaration& declaration, const Value& value);

// The same for element index of value alone, whose type is the declaration's: whether it keeps
// to the limits.
std::string LimitProblem(const KeyDeclaration& declaration, const Value& value, std::uint32_t index);

// The limits as a message names them: "0.5 to 1000", "at least 0", "off (0), on (1)",
// "\"solid\", \"dashed\""; empty when the declaration has none.
std::string LimitsText(const KeyDeclaration& declaration);

std::string_view SwitchKindName(SwitchKind kind);

}  // namespace zel::settings
