// Reading declaration files: the settings file's parser gives the lines, and this gives them
// their meaning as a file's attributes, keys and the keys' attributes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

#include "settings_declarations.h"
#include "settings_file_format.h"
#include "settings_locations.h"

namespace zel::settings {

namespace {

std::string Quoted(std::string_view name) { return "'" + Printable(name) + "'"; }

// "an int", "a short", "an inverted": a type's or a switch kind's name after its article.
std::string WithArticle(std::string_view word) { return (word.front() == 'i' ? "an " : "a ") + std::string(word); }

// Compares byte ranges, so the locale has no say and bytes beyond ASCII are refused.
// "Class::Function" fails on its colons, and "2d" on its first digit.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool IsOneString(const Value& value) { return value.type() == ValueType::String && value.count() == 1; }

bool HasControlByte(std::string_view text) {
  // The cast matters where char is signed: the bytes of UTF-8 text beyond ASCII would be negative
  // there and count as control bytes.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The first byte of a line other than a blank, for lines asked in increasing order: whether a
// bad line names an attribute ('.') or starts a key.
class LineStarts {
 public:
  explicit LineStarts(std::string_view text) : text_(text) {
    if (text_.size() >= 3 && std::memcmp(text_.data(), "\xEF\xBB\xBF", 3) == 0) text_.remove_prefix(3);
  }
  char FirstByte(int line) {
    while (line_ < line && pos_ < text_.size()) {
      std::size_t end = text_.find('\n', pos_);
      pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      ++line_;
    }
    std::size_t at = pos_;
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
    // A blank line gives its line end and the end of the text gives '\0'. Neither is '.', so
    // BadLine treats both as key lines.
    return at < text_.size() ? text_[at] : '\0';
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// What a key's attribute lines said, beyond what the declaration holds, until the key is done.
struct Pending {
  KeyDeclaration declaration;
  std::map<std::string, int, std::less<>> lines;  // the line of each attribute given
  // Both forms of '.count' wait here until ShapeProblem compares them with the default, since in
  // the declaration itself a count of 0 already means a list.
  bool listCount = false;
  std::uint32_t fixedCount = 0;  // from .count; 0: not given
};

// Takes the lines in file order and keeps one key open in current_, because its attributes come
// after it. The next key line, a bad key line or Finish closes it through FinishKey, which checks
// it and hands it to file_. The text and the file must outlive the builder, which holds only a
// view of one and a reference to the other.
class DeclarationBuilder final : public ParseVisitor {
 public:
  DeclarationBuilder(std::string_view text, DeclarationFile& file) : starts_(text), file_(file) {}

  void Entry(std::string_view key, Value&& value, bool, int line) override {
    // Needs a key of at least one byte. Only a key line takes the value over; attributes just read
    // it.
    if (key.front() != '.') return StartKey(key, std::move(value), line);
    std::string_view name = key.substr(1);
    // File attributes are told apart before skipping_ is looked at, so a '.module' below a bad key
    // is still reported as out of place.
    if (IsFileAttribute(name)) return FileAttribute(name, value, line);
    if (!pending_) {
      if (skipping_) return;  // an attribute of a key whose line was bad: reported with it
      return Problem(line, KnownKeyAttribute(name)
                               ? Quoted(key) + " comes below the key it describes, and no key " + "is declared above it"
                               : UnknownAttribute(key));
    }
    KeyAttribute(key, name, value, line);
  }

  void BadLine(int line, std::string reason) override {
    // A bad attribute line costs only itself: the key above stays open and takes the attributes
    // that follow.
    if (starts_.FirstByte(line) != '.') {
      // A key line that does not read: its attributes must not land on the key above it.
      FinishKey();
      skipping_ = true;
    }
    Problem(line, std::move(reason));
  }

  void Finish() {
    FinishKey();
    if (file_.repository.empty() && file_.switchClass.empty() && !reportedNoOwner_) Problem(1, NoOwnerReason());
    std::stable_sort(file_.problems.begin(), file_.problems.end(),
                     [](const DeclarationProblem& a, const DeclarationProblem& b) { return a.line < b.line; });
  }

 private:
  static bool IsFileAttribute(std::string_view name) {
    return name == "repository" || name == "switches" || name == "module" || name == "complete";
  }
  static bool KnownKeyAttribute(std::string_view name) {
    return name == "summary" || name == "description" || name == "count" || name == "min" || name == "max" ||
           name == "choices" || name.starts_with("choice.") || name == "kind" || name == "variable" ||
           name == "function";
  }
  static std::string UnknownAttribute(std::string_view key) {
    return "unknown attribute " + Quoted(key) +
           " (a key takes .summary, .description, .count, .min, .max, .choices and .choice.NAME; a switch "
           ".kind, .variable and .function; the file .repository or .switches, .module and .complete)";
  }
  static std::string NoOwnerReason() {
    return "no '.repository' line before the first key: a declaration file names the repository its keys belong "
           "to (.repository = string \"NAME\"), or the class whose switches it declares (.switches = string "
           "\"CLASS\")";
  }

  void Problem(int line, std::string reason) { file_.problems.push_back({line, std::move(reason)}); }

  // The line an attribute was first given on, or 0 after recording this one.
  static int GivenBefore(std::map<std::string, int, std::less<>>& lines, std::string_view name, int line) {
    // emplace leaves an entry that is already there, so a third repeat still names the first line.
    // Lines count from 1, which leaves 0 free for "not given before". The line is recorded before
    // its value is checked, so a refused first one counts too.
    auto [at, added] = lines.emplace(std::string(name), line);
    return added ? 0 : at->second;
  }
  static std::string Twice(std::string_view key, int first) {
    return Quoted(key) + " given twice (first on line " + std::to_string(first) + ")";
  }

  void FileAttribute(std::string_view name, const Value& value, int line) {
    std::string key = "." + std::string(name);
    if (sawKey_) return Problem(line, Quoted(key) + " belongs at the top of the file, before the first key");
    if (int first = GivenBefore(fileLines_, name, line)) return Problem(line, Twice(key, first));
    if (name == "complete") {
      // The type and the count are tested before IntAt, so it is asked only of an int value that
      // has an element 0.
      if (value.type() != ValueType::Int || value.count() != 1 || (value.IntAt(0) != 0 && value.IntAt(0) != 1))
        return Problem(line, "'.complete' takes int 1 (every key of the repository is declared) or int 0");
      file_.complete = value.IntAt(0) == 1;
      return;
    }
    if (!IsOneString(value)) return Problem(line, Quoted(key) + " takes one string: " + key + " = string \"NAME\"");
    std::string text(value.StringAt(0));
    if (name == "repository") {
      if (std::string why = RepositoryNameProblem(text); !why.empty())
        return Problem(line, "'.repository' " + Quoted(text) + ": " + why);
      // The owner given first stands, and the second is only reported. StartKey and KeyAttribute
      // rely on at most one of the two being set.
      if (!file_.switchClass.empty()) return Problem(line, BothOwners());
      file_.repository = std::move(text);
    } else if (name == "switches") {
      if (!IsIdentifier(text)) return Problem(line, "'.switches' names a class: letters, digits and '_'");
      if (!file_.repository.empty()) return Problem(line, BothOwners());
      file_.switchClass = std::move(text);
    } else {
      // Only 'module' is left here: Entry passes on just the four names of IsFileAttribute, and
      // the other three are handled above.
      if (!IsValidKey(text))
        return Problem(line, "'.module' " + Quoted(text) +
                                 " is not a module's name (1-128 of "
                                 "letters, digits, '_', '-' and '.')");
      file_.module = std::move(text);
    }
  }
  static std::string BothOwners() {
    return "a file declares either the keys of a repository (.repository) or switches (.switches), not both";
  }

  // Cannot change once a key was seen, since FileAttribute refuses '.switches' from then on; so
  // one rule holds for all keys of a file.
  bool Switches() const { return !file_.switchClass.empty(); }

  void StartKey(std::string_view key, Value&& value, int line) {
    // The key above must be closed before current_ is overwritten below, or its declaration would
    // be lost.
    FinishKey();
    skipping_ = false;
    // Reported once, at the first key, and the key is still read, so that its own problems show as
    // well. reportedNoOwner_ keeps Finish from saying it again.
    if (!sawKey_ && file_.repository.empty() && file_.switchClass.empty()) {
      reportedNoOwner_ = true;
      Problem(line, NoOwnerReason());
    }
    sawKey_ = true;
    // A key's line is kept even if its declaration is dropped later, so a second one is a repeat
    // all the same. The repeat is skipped with its attributes, which would otherwise change
    // nothing but be reported as having no key above.
    auto [at, added] = keyLines_.emplace(std::string(key), line);
    if (!added) {
      skipping_ = true;
      return Problem(line, Printable(key) + " is declared twice (first on line " + std::to_string(at->second) + ")");
    }
    // A count of 0 passes: "short" alone is how a delegated switch says that it has no answer of
    // its own. SwitchProblem settles later which kinds may do so.
    if (Switches() && (value.type() != ValueType::Short || value.count() > 1)) {
      skipping_ = true;
      return Problem(line, "a switch answers one short: " + Printable(key) +
                               " = short 0 (its answer when nothing "
                               "turns it on), or short alone");
    }
    pending_ = true;
    // A fresh Pending drops the attribute lines, counts and limits of the key before, which would
    // otherwise count as given for this one.
    current_ = Pending{};
    current_.declaration.key = std::string(key);
    // Read before the next line moves the value away. The default therefore has the declared type
    // by construction, which FinishKey relies on.
    current_.declaration.type = value.type();
    current_.declaration.defaults = std::move(value);
    current_.declaration.line = line;
  }

  void KeyAttribute(std::string_view key, std::string_view name, const Value& value, int line) {
    KeyDeclaration& d = current_.declaration;
    if (int first = GivenBefore(current_.lines, name, line)) {
      // A description may be repeated, as its lines are joined; any other attribute keeps what its
      // first line said.
      if (name != "description") return Problem(line, Twice(key, first));
    }
    // Summary and description are handled before the test for switches because keys and switches
    // both take them.
    if (name == "summary") {
      if (!IsOneString(value) || value.StringAt(0).empty())
        return Problem(line, "'.summary' takes one string: .summary = string \"What the key is, in one line\"");
      if (HasControlByte(value.StringAt(0))) return Problem(line, "a summary is one line, without control characters");
      d.summary = value.StringAt(0);
    } else if (name == "description") {
      if (value.type() != ValueType::String || value.count() == 0)
        return Problem(line, "'.description' takes strings: .description = string \"More about the key\"");
      value.ForEachString([&](std::string_view text) {
        // The blank goes between strings of one line and between lines alike: "a" "b" and then "c"
        // make "a b c".
        if (!d.description.empty()) d.description += ' ';
        d.description += text;
      });
    } else if (Switches()) {
      SwitchAttribute(key, name, value, line);
    } else if (name == "count") {
      Count(value, line);
    } else if (name == "min" || name == "max") {
      Limit(key, name == "min", value, line);
    } else if (name == "choices") {
      StringChoices(value, line);
    } else if (name.starts_with("choice.")) {
      // Cuts the 7 bytes of "choice.", so "choice.off" gives "off". A bare "choice." gives an
      // empty name, which IsIdentifier refuses.
      NumberChoice(name.substr(7), value, line);
    } else if (name == "kind" || name == "variable" || name == "function") {
      Problem(line, Quoted(key) + " belongs to switch declarations (a file with .switches)");
    } else {
      Problem(line, UnknownAttribute(key));
    }
  }

  void Count(const Value& value, int line) {
    // int 0 is refused, which leaves 0 in fixedCount free to mean that no count was given.
    if (value.type() == ValueType::Int && value.count() == 1 && value.IntAt(0) >= 1) {
      current_.fixedCount = static_cast<std::uint32_t>(value.IntAt(0));
    } else if (IsOneString(value) && value.StringAt(0) == "list") {
      current_.listCount = true;
    } else {
      Problem(line, "'.count' takes how many values the key holds (int 3) or string \"list\" for a list of any length");
    }
  }

  void Limit(std::string_view key, bool minimum, const Value& value, int line) {
    KeyDeclaration& d = current_.declaration;
    if (d.type == ValueType::String)
      return Problem(line, "a string key takes no " + Quoted(key) + ": name the values it allows with .choices");
    // The type must match exactly: a double key takes .min = double 1, not int 1.
    if (value.type() != d.type || value.count() != 1)
      return Problem(line, Quoted(key) + " of " + WithArticle(TypeName(d.type)) + " key takes one " + TypeName(d.type) +
                               ": " + std::string(key) + " = " + TypeName(d.type) + " VALUE");
    double limit = d.type == ValueType::Double ? value.DoubleAt(0) : static_cast<double>(value.IntAt(0));
    // Each comparison with nan is false, so LimitProblem would refuse every value of the key.
    if (std::isnan(limit)) return Problem(line, "a limit is a number, not nan");
    (minimum ? d.hasMin : d.hasMax) = true;
    (minimum ? d.min : d.max) = limit;
  }

  void StringChoices(const Value& value, int line) {
    KeyDeclaration& d = current_.declaration;
    if (d.type != ValueType::String)
      return Problem(line, d.type == ValueType::Double
                               ? "a double key takes .min and .max, not choices"
                               : "an integer key names each of its choices on a line of its own: .choice.NAME = " +
                                     std::string(TypeName(d.type)) + " VALUE");
    if (value.type() != ValueType::String || value.count() == 0)
      return Problem(line, "'.choices' takes the strings the key allows: .choices = string \"a\" \"b\"");
    // Gathered aside first, so that when a repeat is reported the declaration takes none of the
    // line's choices rather than some of them.
    std::vector<DeclaredChoice> choices;
    std::string repeated;
    value.ForEachString([&](std::string_view text) {
      for (const DeclaredChoice& c : choices)
        if (c.name == text && repeated.empty()) repeated = text;
      choices.push_back({std::string(text), 0});
    });
    if (!repeated.empty()) return Problem(line, "choice \"" + Printable(repeated) + "\" given twice");
    d.choices = std::move(choices);
  }

  void NumberChoice(std::string_view choice, const Value& value, int line) {
    KeyDeclaration& d = current_.declaration;
    if (d.type == ValueType::String)
      return Problem(line, "a string key lists its choices on one line: .choices = string \"a\" \"b\"");
    if (d.type == ValueType::Double) return Problem(line, "a double key takes .min and .max, not choices");
    if (!IsIdentifier(choice))
      return Problem(line, "a choice's name " + Quoted(choice) +
                               " is letters, digits and '_', not starting with a digit (code names it too)");
    if (value.type() != d.type || value.count() != 1)
      return Problem(line, "'.choice." + std::string(choice) + "' of " + WithArticle(TypeName(d.type)) +
                               " key takes one " + TypeName(d.type) + ": .choice." + std::string(choice) + " = " +
                               TypeName(d.type) + " VALUE");
    // A number must lead back to one name. The same name twice does not get this far: GivenBefore
    // keeps the whole attribute, as in "choice.off", and has already reported it.
    for (const DeclaredChoice& other : d.choices)
      if (other.number == value.IntAt(0))
        return Problem(line, "choices '" + other.name + "' and '" + std::string(choice) + "' both stand for " +
                                 std::to_string(other.number));
    d.choices.push_back({std::string(choice), value.IntAt(0)});
  }

  void SwitchAttribute(std::string_view key, std::string_view name, const Value& value, int line) {
    KeyDeclaration& d = current_.declaration;
    if (name != "kind" && name != "variable" && name != "function")
      return Problem(line, Quoted(key) +
                               " has no place in a switch's declaration (a switch takes .kind, "
                               ".variable and .function)");
    if (!IsOneString(value) || value.StringAt(0).empty())
      return Problem(line, Quoted(key) + " takes one string: " + std::string(key) + " = string \"...\"");
    std::string text(value.StringAt(0));
    if (name == "kind") {
      // Compares with the names SwitchKindName gives, so each is spelled in one place. None is
      // left out, and "none" is refused like an unknown word; the kind then stays None, and
      // SwitchProblem drops the switch.
      for (SwitchKind kind : {SwitchKind::Cached, SwitchKind::Inverted, SwitchKind::Constant, SwitchKind::Delegated})
        if (text == SwitchKindName(kind)) d.switchKind = kind;
      if (d.switchKind == SwitchKind::None)
        Problem(line,
                "'.kind' is \"cached\", \"inverted\", \"constant\" or \"delegated\", not \"" + Printable(text) + "\"");
    } else if (name == "variable") {
      // The environment holds entries as NAME=value, so a name with '=' in it could not be looked
      // up.
      if (text.find('=') != std::string::npos || HasControlByte(text))
        return Problem(line, "'.variable' names an environment variable: no '=' and no control characters");
      d.variable = std::move(text);
    } else {
      d.function = std::move(text);
    }
  }

  // The checks that need the whole declaration, reported at its key's line; a declaration whose
  // parts disagree is dropped.
  void FinishKey() {
    if (!pending_) return;
    // Cleared before the checks, whichever way they end: a later call finds nothing open, and
    // attributes below a closed key cannot reach it.
    pending_ = false;
    KeyDeclaration& d = current_.declaration;
    std::string name = Printable(d.key);
    // A missing summary is reported but does not drop the declaration; only a reason in why does
    // that.
    if (d.summary.empty()) Problem(d.line, name + " has no '.summary': say in one line what the key is");
    // Both checks also settle d.count, so they must run before the declaration is handed on.
    std::string why = Switches() ? SwitchProblem(d) : ShapeProblem();
    // Skipped when the shape is already wrong, so one reason is given. A default of 0.1 with a
    // minimum of 0.5 drops the key here; a key without a default has nothing to test.
    for (std::uint32_t i = 0; i < d.defaults.count() && why.empty(); ++i)
      if (std::string problem = LimitProblem(d, d.defaults, i); !problem.empty())
        why = "its default does not keep to its limits: " + problem;
    if (!why.empty()) return Problem(d.line, name + " is not declared: " + why);
    // Leaves current_ moved from, which is fine because pending_ is false and StartKey replaces it
    // before it is used again.
    file_.declarations.push_back(std::move(d));
  }

  // The count, the default and the limits agree, or why not.
  std::string ShapeProblem() {
    KeyDeclaration& d = current_.declaration;
    std::uint32_t defaults = d.defaults.count();
    if (current_.listCount && current_.fixedCount) return "'.count' given twice";
    if (current_.listCount) {
      d.count = 0;
    } else if (current_.fixedCount) {
      d.count = current_.fixedCount;
      // A default of two values with .count = int 3 disagrees; no default with int 3 is fine, and
      // the key then holds three values.
      if (defaults != 0 && defaults != d.count)
        return "its default has " + std::to_string(defaults) + " value(s) but '.count' says " + std::to_string(d.count);
    } else if (defaults == 0) {
      return "it has neither a default nor a '.count' (a key without a default says how many values it holds: "
             ".count = int 1)";
    } else {
      // Without '.count' the default decides: double 1 2 3 declares a key of three values.
      d.count = defaults;
    }
    // Equal limits pass and allow that one value.
    if (d.hasMin && d.hasMax && d.min > d.max) return "its '.min' is above its '.max'";
    if (!d.choices.empty() && (d.hasMin || d.hasMax))
      return "it has both choices and '.min'/'.max': give one or the other";
    return {};
  }

  static std::string SwitchProblem(KeyDeclaration& d) {
    d.count = 1;
    if (d.switchKind == SwitchKind::None) return "a switch says its kind: .kind = string \"cached\"";
    // Only cached and inverted switches look up a variable: they must name one, and the other
    // kinds must not.
    bool reads = d.switchKind == SwitchKind::Cached || d.switchKind == SwitchKind::Inverted;
    std::string kind = WithArticle(SwitchKindName(d.switchKind));
    if (reads && d.variable.empty())
      return kind + " switch names the variable it looks up: .variable = string \"NAME\"";
    if (!reads && !d.variable.empty()) return kind + " switch looks up no variable";
    bool delegated = d.switchKind == SwitchKind::Delegated;
    if (delegated && d.function.empty())
      return "a delegated switch names the function it asks: .function = string \"Class::Function\"";
    if (!delegated && !d.function.empty()) return "only a delegated switch asks a function";
    // The answer when nothing turns it on: 0, or 1 for the inverted and constant switches; a
    // delegated switch has none of its own.
    if (delegated) return d.defaults.count() == 0 ? "" : "a delegated switch has no answer of its own: short alone";
    std::int64_t expected = d.switchKind == SwitchKind::Cached ? 0 : 1;
    // The count is tested first, so IntAt is not asked of a value without elements. An inverted
    // switch thus needs short 1, and a cached one short 0.
    if (d.defaults.count() != 1 || d.defaults.IntAt(0) != expected)
      return kind + " switch answers " + std::to_string(expected) + " when nothing turns it on: short " +
             std::to_string(expected);
    return {};
  }

  LineStarts starts_;
  DeclarationFile& file_;
  // Attributes of the file, over the whole file; those of a key are in current_.lines and start
  // anew with each key.
  std::map<std::string, int, std::less<>> fileLines_;
  std::unordered_map<std::string, int> keyLines_;
  Pending current_;
  bool pending_ = false;   // current_ holds a key being declared
  bool skipping_ = false;  // the last key line was bad: its attribute lines are skipped
  bool sawKey_ = false;
  bool reportedNoOwner_ = false;
};

}  // namespace

std::string_view SwitchKindName(SwitchKind kind) {
  switch (kind) {
    case SwitchKind::Cached: return "cached";
    case SwitchKind::Inverted: return "inverted";
    case SwitchKind::Constant: return "constant";
    case SwitchKind::Delegated: return "delegated";
    // None falls through to the return below, as would a number outside the enum. Leaving out a
    // default case lets the compiler warn when a new kind has no name here.
    case SwitchKind::None: break;
  }
  return "none";
}

DeclarationFile ParseDeclarations(std::string_view text) {
  DeclarationFile file;
  DeclarationBuilder builder(text, file);
  ParseSettingsText(text, FileKind::Declaration, builder);
  // Closes the last key, which no further key line does; without it that key would be missing from
  // the file's declarations.
  builder.Finish();
  return file;
}

}  // namespace zel::settings
