// Declaration files: every form a good declaration takes and what each bad line or
// inconsistent declaration is reported as (with its line), read through the public interface;
// files on disk and the diagnostic sink; and the check of a value against its declaration.
#include "ZELSettingSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::TempDir;
using zel::test::WriteFile;

// Lines 1 and 2 of most cases: the file's own attributes.
constexpr const char* kHead = ".repository = string \"Velmora\"\n.module = string \"Test\"\n";

// ASSERT_EQ returns from the function it stands in, so a parse that fails marks the test failed
// but lets the caller go on with whatever the schema held. Bad lines do not trip it: ParseText
// answers ZELSettingStatus_Ok for them too, which lets the tests of bad files use this helper.
void Parse(ZELSettingSchema& schema, const std::string& text) {
  ASSERT_EQ(ZELSettingStatus_Ok, schema.ParseText(text.data(), static_cast<long>(text.size()), "test.schema"));
}

// Each problem as "LINE: reason".
std::vector<std::string> Problems(const ZELSettingSchema& schema) {
  std::vector<std::string> problems;
  for (long i = 0; i < schema.GetProblemCount(); ++i)
    problems.push_back(std::to_string(schema.GetProblemLine(i)) + ": " + schema.GetProblemReason(i));
  return problems;
}

std::string Minimum(const ZELSettingDeclaration& d) {
  double value = 0;
  return d.GetMinimum(value) == 0 ? std::to_string(value) : "none";
}

TEST(SettingSchema, ReadsEveryPartOfADeclarationFile) {
  ZELSettingSchema schema;
  Parse(schema,
        "# zel-schema 1\n"
        ".repository = string \"Velmora\"\n"
        ".module = string \"ExampleModule\"\n"
        ".complete = int 1\n"
        "\n"
        "MyModuleSpacing = double 10\n"
        ".summary = string \"Spacing of the module's grid, in millimetres\"\n"
        ".description = string \"The distance between two lines\"\n"
        ".description = string \"of the grid.\" \"Small values slow the display down.\"\n"
        ".min = double 0.5\n"
        ".max = double 1000\n"
        "MyModuleMode = int 0\n"
        ".summary = string \"How the module follows the grid\"\n"
        ".choice.off = int 0\n"
        ".choice.on = int 1\n"
        ".choice.auto = int 0x2\n");
  EXPECT_EQ(std::vector<std::string>{}, Problems(schema));
  EXPECT_STREQ("test.schema", schema.GetFile());
  EXPECT_STREQ("Velmora", schema.GetRepository());
  EXPECT_STREQ("", schema.GetSwitchClass());
  EXPECT_STREQ("ExampleModule", schema.GetModule());
  EXPECT_EQ(1, schema.IsComplete());
  ASSERT_EQ(2, schema.GetDeclarationCount());

  const ZELSettingDeclaration* spacing = schema.GetDeclaration(0);
  ASSERT_NE(nullptr, spacing);
  EXPECT_EQ(spacing, schema.FindDeclaration("MyModuleSpacing"));
  EXPECT_STREQ("MyModuleSpacing", spacing->GetKey());
  EXPECT_EQ(ZELSettingType_Double, spacing->GetType());
  EXPECT_STREQ("double", spacing->GetTypeName());
  EXPECT_EQ(1, spacing->GetCount());
  EXPECT_EQ(6, spacing->GetLine());
  EXPECT_EQ(&schema, &spacing->GetSchema());
  EXPECT_STREQ("Spacing of the module's grid, in millimetres", spacing->GetSummary());
  // Three strings from two .description lines come out as one text: a single blank joins them,
  // both between strings on one line and between lines.
  EXPECT_STREQ("The distance between two lines of the grid. Small values slow the display down.",
               spacing->GetDescription());
  EXPECT_EQ(1, spacing->GetDefaultCount());
  double number = 0;
  EXPECT_EQ(0, spacing->GetDefaultNumber(0, number));
  EXPECT_EQ(10.0, number);
  // One default means index 0 is the last; index 1 is answered with a nonzero status instead of a
  // read past the end.
  EXPECT_NE(0, spacing->GetDefaultNumber(1, number));
  EXPECT_EQ(nullptr, spacing->GetDefaultString(0));
  EXPECT_STREQ("double 10", spacing->GetDefaultText());
  // number is reused, but the value left in it differs from the one expected at each step (10,
  // then 0.5, then 1000), so a call that left it untouched would be caught.
  EXPECT_EQ(0, spacing->GetMinimum(number));
  EXPECT_EQ(0.5, number);
  EXPECT_EQ(0, spacing->GetMaximum(number));
  EXPECT_EQ(1000.0, number);
  EXPECT_EQ(0, spacing->GetChoiceCount());
  EXPECT_STREQ("0.5 to 1000", spacing->GetLimitsText());
  EXPECT_EQ(ZELSwitchKind_None, spacing->GetSwitchKind());

  const ZELSettingDeclaration* mode = schema.FindDeclaration("MyModuleMode");
  ASSERT_NE(nullptr, mode);
  EXPECT_EQ(12, mode->GetLine());
  EXPECT_STREQ("", mode->GetDescription());
  // No .min line means a nonzero status, which is how a caller tells an absent minimum from one of
  // 0.
  EXPECT_NE(0, mode->GetMinimum(number));
  ASSERT_EQ(3, mode->GetChoiceCount());
  // Starts at a value no choice has, so that a GetChoiceValue that did not write it would show.
  int choice = -1;
  // Choices keep the order of their lines, so index 2 is auto; its value 0x2 is read as
  // hexadecimal and comes back as 2.
  EXPECT_STREQ("auto", mode->GetChoiceName(2));
  EXPECT_EQ(0, mode->GetChoiceValue(2, choice));
  EXPECT_EQ(2, choice);
  EXPECT_EQ(nullptr, mode->GetChoiceName(3));
  EXPECT_STREQ("off (0), on (1), auto (2)", mode->GetLimitsText());

  EXPECT_EQ(nullptr, schema.GetDeclaration(2));
  // A negative index is refused before it is cast to std::size_t, where -1 would turn into the
  // largest index.
  EXPECT_EQ(nullptr, schema.GetDeclaration(-1));
  EXPECT_EQ(nullptr, schema.FindDeclaration("mymodulespacing"));  // keys are case-sensitive
  EXPECT_EQ(nullptr, schema.FindDeclaration(nullptr));
}

// Good declarations, one key each after kHead: what the schema makes of them.
struct GoodCase {
  const char* name;
  const char* text;
  const char* key;
  ZELSettingType type;
  // What GetCount must answer: the fixed number of values, or 0 for a list of any length, even one
  // with a default.
  long count;
  const char* defaultText;
  // A range, a one-sided bound, or the list of choices; "" when the declaration limits nothing.
  const char* limits;
};

TEST(SettingSchema, ReadsEveryFormOfAGoodDeclaration) {
  // The count comes from .count when given, else from the default: three strings make Labels hold
  // 3, while int 1 2 with .count = string "list" gives 0 and keeps its default text. Numbers may
  // be hexadecimal and are written back in decimal, so .max = short 0x10 reads "at most 16". The
  // int -2147483648 has no positive counterpart in an int, so reading the digits first and
  // negating afterwards in that type would overflow. In the last case the .min line is commented
  // out, which leaves "at most 9", and the final line counts without its newline.
  const GoodCase cases[] = {
      {"a short without a default says its count", "Size = short\n.summary = string \"s\"\n.count = int 1\n", "Size",
       ZELSettingType_Short, 1, "", ""},
      {"a fixed list of strings takes its count from its default",
       "Labels = string \"X\" \"Y\" \"Z\"\n.summary = string \"s\"\n", "Labels", ZELSettingType_String, 3,
       "string \"X\" \"Y\" \"Z\"", ""},
      {"a count may repeat what the default says", "Spacings = double 1 2 3\n.summary = string \"s\"\n.count = int 3\n",
       "Spacings", ZELSettingType_Double, 3, "double 1 2 3", ""},
      {"a list of any length without a default", "Names = string\n.summary = string \"s\"\n.count = string \"list\"\n",
       "Names", ZELSettingType_String, 0, "", ""},
      {"a list of any length with a default", "Steps = int 1 2\n.summary = string \"s\"\n.count = string \"list\"\n",
       "Steps", ZELSettingType_Int, 0, "int 1 2", ""},
      {"a minimum alone", "Count = int 4\n.summary = string \"s\"\n.min = int 0\n", "Count", ZELSettingType_Int, 1,
       "int 4", "at least 0"},
      {"a maximum alone, in hexadecimal", "Count = short 4\n.summary = string \"s\"\n.max = short 0x10\n", "Count",
       ZELSettingType_Short, 1, "short 4", "at most 16"},
      {"the extremes of an int",
       "Wide = int -2147483648\n.summary = string \"s\"\n.min = int -2147483648\n.max = int "
       "2147483647\n",
       "Wide", ZELSettingType_Int, 1, "int -2147483648", "-2147483648 to 2147483647"},
      {"a list whose every default keeps to its limits",
       "Levels = double 1 2.5\n.summary = string \"s\"\n.count = string \"list\"\n.min = double 1\n.max = double 2.5\n",
       "Levels", ZELSettingType_Double, 0, "double 1 2.5", "1 to 2.5"},
      {"string choices", "Style = string \"solid\"\n.summary = string \"s\"\n.choices = string \"solid\" \"dashed\"\n",
       "Style", ZELSettingType_String, 1, "string \"solid\"", "\"solid\", \"dashed\""},
      {"a short's named choices",
       "Side = short -1\n.summary = string \"s\"\n.choice.left = short -1\n.choice.right = "
       "short 1\n",
       "Side", ZELSettingType_Short, 1, "short -1", "left (-1), right (1)"},
      {"an infinite default without limits", "Far = double inf\n.summary = string \"s\"\n", "Far",
       ZELSettingType_Double, 1, "double inf", ""},
      {"a key of dots, dashes and digits", "3D.Grid-Step = double 1\n.summary = string \"s\"\n", "3D.Grid-Step",
       ZELSettingType_Double, 1, "double 1", ""},
      {"blanks, comments, CR LF and a last line without its newline",
       "\r\n# a comment\r\n  Indented = int 1  \r\n\t.summary = string \"s\"  \r\n# .min = int 5\r\n.max = int 9",
       "Indented", ZELSettingType_Int, 1, "int 1", "at most 9"},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZELSettingSchema schema;
    Parse(schema, std::string(kHead) + c.text);
    EXPECT_EQ(std::vector<std::string>{}, Problems(schema));
    ASSERT_EQ(1, schema.GetDeclarationCount());
    const ZELSettingDeclaration* d = schema.FindDeclaration(c.key);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(c.type, d->GetType());
    EXPECT_EQ(c.count, d->GetCount());
    EXPECT_STREQ(c.defaultText, d->GetDefaultText());
    EXPECT_STREQ(c.limits, d->GetLimitsText());
    EXPECT_STREQ("s", d->GetSummary());
  }
}

// The file opens with the three bytes of a UTF-8 byte order mark; unless they are skipped, the
// first name does not begin with '.', and .repository is not seen as an attribute. The texts are
// escaped twice: \\n in the C++ literal puts a backslash and an n into the file, and it is the
// parser that turns the two into a newline.
TEST(SettingSchema, ReadsAByteOrderMarkAndEscapesInTexts) {
  ZELSettingSchema schema;
  Parse(schema,
        "\xEF\xBB\xBF.repository = string \"Velmora\"\nLabel = string \"a \\\"b\\\"\"\n"
        ".summary = string \"Quote \\\" and \\xC3\\xA9\"\n.description = string \"two\\nlines\"\n");
  EXPECT_EQ(std::vector<std::string>{}, Problems(schema));
  const ZELSettingDeclaration* d = schema.FindDeclaration("Label");
  ASSERT_NE(nullptr, d);
  EXPECT_STREQ("a \"b\"", d->GetDefaultString(0));
  // The file spells the two bytes out as escapes in plain characters; the summary holds the bytes
  // themselves, the UTF-8 form of one letter.
  EXPECT_STREQ("Quote \" and \xC3\xA9", d->GetSummary());
  // A description may hold a line break; a summary may not, as a case in kBadCases shows.
  EXPECT_STREQ("two\nlines", d->GetDescription());
}

// A bad line, or a declaration whose parts disagree, after kHead (lines 1 and 2): every
// problem reported, and which keys are declared in the end.
struct BadCase {
  const char* name;
  const char* text;
  std::vector<std::string> problems;  // "LINE: reason", all of them, in line order
  std::vector<std::string> declared;
};

const BadCase kBadCases[] = {
    {"a type the format does not know", "A = integer 1\n.summary = string \"s\"\n", {"3: unknown type 'integer'"}, {}},
    {"a key line that does not read leaves its attributes to no other key",
     "P = int 1\n.summary = string \"p\"\nQ int 7\n.summary = string \"q\"\n.min = int 5\n",
     {"5: missing '=' after the key"},
     {"P"}},
    {"a bad attribute line is skipped; the key stays, without it",
     "A = int 1\n.summary = string \"unterminated\n.max = int 3\n",
     {"3: A has no '.summary': say in one line what the key is", "4: unterminated string"},
     {"A"}},
    {"a declaration never locks", "A = int 1 locked\n", {"3: 'locked' has no place in a declaration file"}, {}},
    {"a key declared twice keeps its first declaration",
     "A = int 1\n.summary = string \"a\"\nA = int 2\n.summary = string \"again\"\n.min = int 2\n",
     {"5: A is declared twice (first on line 3)"},
     {"A"}},
    {"an attribute above every key",
     ".summary = string \"s\"\nA = int 1\n.summary = string \"a\"\n",
     {"3: '.summary' comes below the key it describes, and no key is declared above it"},
     {"A"}},
    {"a misspelt attribute",
     "A = int 1\n.summary = string \"a\"\n.mni = int 0\n",
     {"5: unknown attribute '.mni' (a key takes .summary, .description, .count, .min, .max, .choices and "
      ".choice.NAME; a switch .kind, .variable and .function; the file .repository or .switches, .module and "
      ".complete)"},
     {"A"}},
    {"a file attribute below a key",
     "A = int 1\n.summary = string \"a\"\n.module = string \"Other\"\n",
     {"5: '.module' belongs at the top of the file, before the first key"},
     {"A"}},
    {"a file attribute given twice",
     ".module = string \"Again\"\n",
     {"3: '.module' given twice (first on line 2)"},
     {}},
    {"an attribute of a key given twice",
     "A = int 1\n.summary = string \"a\"\n.summary = string \"b\"\n",
     {"5: '.summary' given twice (first on line 4)"},
     {"A"}},
    {"a summary of two lines",
     "A = int 1\n.summary = string \"one\\ntwo\"\n",
     {"3: A has no '.summary': say in one line what the key is",
      "4: a summary is one line, without control characters"},
     {"A"}},
    {"a summary that is no string",
     "A = int 1\n.summary = int 1\n",
     {"3: A has no '.summary': say in one line what the key is",
      "4: '.summary' takes one string: .summary = string \"What the key is, in one line\""},
     {"A"}},
    {"a description that is no string",
     "A = int 1\n.summary = string \"a\"\n.description = double 1\n",
     {"5: '.description' takes strings: .description = string \"More about the key\""},
     {"A"}},
    {"a default of another count than its .count",
     "A = int 1 2\n.summary = string \"a\"\n.count = int 3\n",
     {"3: A is not declared: its default has 2 value(s) but '.count' says 3"},
     {}},
    {"neither a default nor a count",
     "A = int\n.summary = string \"a\"\n",
     {"3: A is not declared: it has neither a default nor a '.count' (a key without a default says how many values "
      "it holds: .count = int 1)"},
     {}},
    {"a count of nothing",
     "A = int 1\n.summary = string \"a\"\n.count = int 0\n",
     {"5: '.count' takes how many values the key holds (int 3) or string \"list\" for a list of any length"},
     {"A"}},
    {"a count that is neither a number nor a list",
     "A = int 1\n.summary = string \"a\"\n.count = string \"many\"\n",
     {"5: '.count' takes how many values the key holds (int 3) or string \"list\" for a list of any length"},
     {"A"}},
    {"a limit of another type than its key",
     "A = int 1\n.summary = string \"a\"\n.min = double 0.5\n",
     {"5: '.min' of an int key takes one int: .min = int VALUE"},
     {"A"}},
    {"a limit that is not a number",
     "A = double 1\n.summary = string \"a\"\n.max = double nan\n",
     {"5: a limit is a number, not nan"},
     {"A"}},
    {"a string key with a minimum",
     "A = string \"x\"\n.summary = string \"a\"\n.min = string \"a\"\n",
     {"5: a string key takes no '.min': name the values it allows with .choices"},
     {"A"}},
    {"a minimum above the maximum",
     "A = int 5\n.summary = string \"a\"\n.min = int 9\n.max = int 1\n",
     {"3: A is not declared: its '.min' is above its '.max'"},
     {}},
    {"a default below the minimum",
     "A = double 0.1\n.summary = string \"a\"\n.min = double 0.5\n",
     {"3: A is not declared: its default does not keep to its limits: A: 0.1 is below its minimum 0.5"},
     {}},
    {"one value of a list's default above the maximum",
     "A = int 1 12 3\n.summary = string \"a\"\n.count = string \"list\"\n.max = int 10\n",
     {"3: A is not declared: its default does not keep to its limits: A: 12 is above its maximum 10"},
     {}},
    {"a default that is not one of the choices",
     "A = int 7\n.summary = string \"a\"\n.choice.off = int 0\n.choice.on = int 1\n",
     {"3: A is not declared: its default does not keep to its limits: A: 7 is not one of its choices: off (0), on "
      "(1)"},
     {}},
    {"a string default that is not one of the choices",
     "A = string \"dotted\"\n.summary = string \"a\"\n.choices = string \"solid\" \"dashed\"\n",
     {"3: A is not declared: its default does not keep to its limits: A: \"dotted\" is not one of its choices: "
      "\"solid\", \"dashed\""},
     {}},
    {"choices and limits together",
     "A = int 0\n.summary = string \"a\"\n.choice.off = int 0\n.max = int 3\n",
     {"3: A is not declared: it has both choices and '.min'/'.max': give one or the other"},
     {}},
    {"an integer key with a line of string choices",
     "A = int 0\n.summary = string \"a\"\n.choices = string \"off\"\n",
     {"5: an integer key names each of its choices on a line of its own: .choice.NAME = int VALUE"},
     {"A"}},
    {"a string key with a named choice",
     "A = string \"x\"\n.summary = string \"a\"\n.choice.x = string \"x\"\n",
     {"5: a string key lists its choices on one line: .choices = string \"a\" \"b\""},
     {"A"}},
    {"a double key with choices",
     "A = double 0\n.summary = string \"a\"\n.choice.zero = double 0\n",
     {"5: a double key takes .min and .max, not choices"},
     {"A"}},
    {"a choice's name that code cannot name",
     "A = int 0\n.summary = string \"a\"\n.choice.2d = int 0\n.choice.a-b = int 1\n",
     {"5: a choice's name '2d' is letters, digits and '_', not starting with a digit (code names it too)",
      "6: a choice's name 'a-b' is letters, digits and '_', not starting with a digit (code names it too)"},
     {"A"}},
    {"a choice of another type than its key",
     "A = short 0\n.summary = string \"a\"\n.choice.off = int 0\n",
     {"5: '.choice.off' of a short key takes one short: .choice.off = short VALUE"},
     {"A"}},
    {"two choices of one value",
     "A = int 0\n.summary = string \"a\"\n.choice.off = int 0\n.choice.none = int 0\n",
     {"6: choices 'off' and 'none' both stand for 0"},
     {"A"}},
    {"a choice named twice",
     "A = int 0\n.summary = string \"a\"\n.choice.off = int 0\n.choice.off = int 1\n",
     {"6: '.choice.off' given twice (first on line 5)"},
     {"A"}},
    {"a string choice given twice",
     "A = string \"a\"\n.summary = string \"a\"\n.choices = string \"a\" \"b\" \"a\"\n",
     {"5: choice \"a\" given twice"},
     {"A"}},
    {"a switch's attribute on a key",
     "A = int 0\n.summary = string \"a\"\n.variable = string \"A\"\n",
     {"5: '.variable' belongs to switch declarations (a file with .switches)"},
     {"A"}},
};

TEST(SettingSchema, ReportsEachBadLineWithItsLine) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    ZELSettingSchema schema;
    Parse(schema, std::string(kHead) + c.text);
    EXPECT_EQ(c.problems, Problems(schema));
    std::vector<std::string> declared;
    for (long i = 0; i < schema.GetDeclarationCount(); ++i) declared.emplace_back(schema.GetDeclaration(i)->GetKey());
    EXPECT_EQ(c.declared, declared);
  }
}

// The key line of Q fails on its value, not on its '=', and the lines below it must still be
// treated as Q's. Were .min = int 5 to land on P, whose default is 1, P would fall below its own
// minimum and be dropped for a mistake made elsewhere.
TEST(SettingSchema, NoAttributeOfABadKeyLandsOnTheKeyAbove) {
  ZELSettingSchema schema;
  Parse(schema, std::string(kHead) + "P = int 1\n.summary = string \"p\"\nQ = int x\n.min = int 5\n.max = int 9\n");
  EXPECT_EQ(std::vector<std::string>{"5: bad number 'x'"}, Problems(schema));
  const ZELSettingDeclaration* p = schema.FindDeclaration("P");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("none", Minimum(*p));
  EXPECT_STREQ("", p->GetLimitsText());
}

// What a file's own attributes must say: whose keys it declares, once, at its top.
TEST(SettingSchema, ReportsTheFilesOwnAttributes) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"no repository",
       "# keys\nA = int 1\n.summary = string \"a\"\n",
       {"2: no '.repository' line before the first key: a declaration file names the repository its keys belong to "
        "(.repository = string \"NAME\"), or the class whose switches it declares (.switches = string \"CLASS\")"}},
      {"no repository and no key",
       "# nothing\n",
       {"1: no '.repository' line before the first key: a declaration file names the repository its keys belong to "
        "(.repository = string \"NAME\"), or the class whose switches it declares (.switches = string \"CLASS\")"}},
      {"a repository name that reaches out",
       ".repository = string \"../Velmora\"\n",
       {"1: '.repository' '../Velmora': a repository name cannot start with '.'",
        "1: no '.repository' line before the first key: a declaration file names the repository its keys belong to "
        "(.repository = string \"NAME\"), or the class whose switches it declares (.switches = string \"CLASS\")"}},
      {"a repository given twice",
       ".repository = string \"A\"\n.repository = string \"B\"\n",
       {"2: '.repository' given twice (first on line 1)"}},
      {"keys and switches",
       ".repository = string \"A\"\n.switches = string \"B\"\n",
       {"2: a file declares either the keys of a repository (.repository) or switches (.switches), not both"}},
      {"a repository that is no string",
       ".repository = int 1\n.switches = string \"B\"\n",
       {"1: '.repository' takes one string: .repository = string \"NAME\""}},
      {"a completeness that is neither 0 nor 1",
       ".repository = string \"A\"\n.complete = int 2\n",
       {"2: '.complete' takes int 1 (every key of the repository is declared) or int 0"}},
      {"a module's name with a blank",
       ".repository = string \"A\"\n.module = string \"My module\"\n",
       {"2: '.module' 'My module' is not a module's name (1-128 of letters, digits, '_', '-' and '.')"}},
      {"a switch class that is no identifier",
       ".switches = string \"My::Class\"\n",
       {"1: '.switches' names a class: letters, digits and '_'",
        "1: no '.repository' line before the first key: a declaration file names the repository its keys belong to "
        "(.repository = string \"NAME\"), or the class whose switches it declares (.switches = string \"CLASS\")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZELSettingSchema schema;
    Parse(schema, c.text);
    EXPECT_EQ(c.problems, Problems(schema));
  }
}

// One switch of each kind. The .switches line takes the place of .repository, and the defaults fit
// the kinds: 0 for cached, 1 for inverted, the constant's own answer, and none for delegated.
TEST(SettingSchema, ReadsSwitchDeclarations) {
  ZELSettingSchema schema;
  Parse(schema,
        ".switches = string \"ZELSrmEnvValueManager\"\n"
        "KRT_SILHOUETTE = short 0\n.summary = string \"s\"\n.kind = string \"cached\"\n"
        ".variable = string \"KRT_SILHOUETTE\"\n"
        "KRT_ContextualFeaturesAggregation = short 1\n.summary = string \"s\"\n.kind = string \"inverted\"\n"
        ".variable = string \"KRT_NO_CONTEXTUAL_FEATURES\"\n"
        "KRT_RUN_AS_R18 = short 1\n.summary = string \"s\"\n.kind = string \"constant\"\n"
        "KRT_SECTION_PROJECT = short\n.summary = string \"s\"\n.kind = string \"delegated\"\n"
        ".function = string \"ZELUILevelManager::KRT_SECTION_PROJECT\"\n");
  EXPECT_EQ(std::vector<std::string>{}, Problems(schema));
  EXPECT_STREQ("ZELSrmEnvValueManager", schema.GetSwitchClass());
  EXPECT_STREQ("", schema.GetRepository());
  ASSERT_EQ(4, schema.GetDeclarationCount());
  EXPECT_EQ(ZELSwitchKind_Cached, schema.GetDeclaration(0)->GetSwitchKind());
  EXPECT_STREQ("KRT_SILHOUETTE", schema.GetDeclaration(0)->GetVariable());
  EXPECT_EQ(ZELSwitchKind_Inverted, schema.GetDeclaration(1)->GetSwitchKind());
  // The variable differs from the key here, so an answer that merely repeated the key would fail.
  EXPECT_STREQ("KRT_NO_CONTEXTUAL_FEATURES", schema.GetDeclaration(1)->GetVariable());
  EXPECT_EQ(ZELSwitchKind_Constant, schema.GetDeclaration(2)->GetSwitchKind());
  // A constant switch looks nothing up; the getter then gives an empty text, not null.
  EXPECT_STREQ("", schema.GetDeclaration(2)->GetVariable());
  const ZELSettingDeclaration* delegated = schema.GetDeclaration(3);
  EXPECT_EQ(ZELSwitchKind_Delegated, delegated->GetSwitchKind());
  EXPECT_STREQ("ZELUILevelManager::KRT_SECTION_PROJECT", delegated->GetFunction());
  EXPECT_EQ(0, delegated->GetDefaultCount());
  // The bare short leaves no default, yet the count is 1 without a .count line. For a repository
  // key the same form, A = int, is an error, as kBadCases shows; a switch answers one short, so
  // its count is known.
  EXPECT_EQ(1, delegated->GetCount());
  EXPECT_EQ(ZELSettingType_Short, delegated->GetType());
}

TEST(SettingSchema, ReportsSwitchesThatDoNotSayHowTheyAnswer) {
  struct Case {
    const char* name;
    const char* text;  // after the .switches line
    std::string problem;
  };
  const Case cases[] = {
      {"an int switch", "S = int 0\n.summary = string \"s\"\n",
       "2: a switch answers one short: S = short 0 (its answer when nothing turns it on), or short alone"},
      {"no kind", "S = short 0\n.summary = string \"s\"\n",
       "2: S is not declared: a switch says its kind: .kind = string \"cached\""},
      {"a kind the switches do not have", "S = short 0\n.summary = string \"s\"\n.kind = string \"sometimes\"\n",
       "4: '.kind' is \"cached\", \"inverted\", \"constant\" or \"delegated\", not \"sometimes\""},
      {"a cached switch without its variable", "S = short 0\n.summary = string \"s\"\n.kind = string \"cached\"\n",
       "2: S is not declared: a cached switch names the variable it looks up: .variable = string \"NAME\""},
      {"a constant switch with a variable",
       "S = short 1\n.summary = string \"s\"\n.kind = string \"constant\"\n.variable = string \"S\"\n",
       "2: S is not declared: a constant switch looks up no variable"},
      {"a delegated switch without its function", "S = short\n.summary = string \"s\"\n.kind = string \"delegated\"\n",
       "2: S is not declared: a delegated switch names the function it asks: .function = string \"Class::Function\""},
      {"a cached switch that asks a function",
       "S = short 0\n.summary = string \"s\"\n.kind = string \"cached\"\n.variable = string \"S\"\n"
       ".function = string \"F\"\n",
       "2: S is not declared: only a delegated switch asks a function"},
      {"a cached switch on when nothing turns it on",
       "S = short 1\n.summary = string \"s\"\n.kind = string \"cached\"\n.variable = string \"S\"\n",
       "2: S is not declared: a cached switch answers 0 when nothing turns it on: short 0"},
      {"an inverted switch off when nothing turns it off",
       "S = short 0\n.summary = string \"s\"\n.kind = string \"inverted\"\n.variable = string \"S\"\n",
       "2: S is not declared: an inverted switch answers 1 when nothing turns it on: short 1"},
      {"a delegated switch with an answer of its own",
       "S = short 1\n.summary = string \"s\"\n.kind = string \"delegated\"\n.function = string \"F\"\n",
       "2: S is not declared: a delegated switch has no answer of its own: short alone"},
      {"a variable whose name holds '='",
       "S = short 0\n.summary = string \"s\"\n.kind = string \"cached\"\n.variable = string \"A=B\"\n",
       "5: '.variable' names an environment variable: no '=' and no control characters"},
      {"a limit on a switch", "S = short 1\n.summary = string \"s\"\n.kind = string \"constant\"\n.max = short 1\n",
       "5: '.max' has no place in a switch's declaration (a switch takes .kind, .variable and .function)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZELSettingSchema schema;
    Parse(schema, std::string(".switches = string \"Switches\"\n") + c.text);
    std::vector<std::string> problems = Problems(schema);
    // Searching instead of comparing lets a case bring further problems: a .kind that is refused
    // may also leave S without a kind.
    EXPECT_NE(problems.end(), std::find(problems.begin(), problems.end(), c.problem))
        << ::testing::PrintToString(problems);
  }
}

TEST(SettingSchema, ReadsAFileAndNamesItInItsMessages) {
  TempDir dir;
  WriteFile(dir / "Module.schema", std::string(kHead) + "A = int 1\n.summary = string \"a\"\n.max = int x\n");
  ZELSettingSchema schema;
  ZELUnicodeString error;
  ASSERT_EQ(ZELSettingStatus_Ok, schema.ParseFile((dir / "Module.schema").c_str(), &error));
  EXPECT_EQ(dir / "Module.schema", schema.GetFile());
  EXPECT_EQ(1, schema.GetDeclarationCount());
  // ReportProblems sends its messages at once, so the capture has to exist before the call.
  DiagnosticCapture diagnostics;
  schema.ReportProblems();
  // The expected text is the file's path with ":5: bad number 'x'" after it: dir / joins the
  // folder and the whole string, message included.
  EXPECT_EQ(std::vector<std::string>{dir / "Module.schema:5: bad number 'x'"}, diagnostics.messages());

  // Parsing again replaces what the schema held.
  Parse(schema, std::string(kHead));
  // The text parsed is kHead alone: the file's own attributes without a key make a valid file, so
  // the earlier problem and declaration are both gone.
  EXPECT_EQ(0, schema.GetDeclarationCount());
  EXPECT_EQ(0, schema.GetProblemCount());
  EXPECT_STREQ("test.schema", schema.GetFile());
}

TEST(SettingSchema, TellsWhyAFileCannotBeRead) {
  TempDir dir;
  ZELSettingSchema schema;
  // Gives the schema one declaration, so that the failed reads further down have something they
  // could wrongly erase.
  Parse(schema, std::string(kHead) + "A = int 1\n.summary = string \"a\"\n");
  ZELUnicodeString error;
  EXPECT_EQ(ZELSettingStatus_Failed, schema.ParseFile((dir / "missing.schema").c_str(), &error));
  EXPECT_STREQ("no such file", error);
  // A folder exists, so the result is not Missing and the message comes from std::strerror instead
  // of the fixed "no such file".
  EXPECT_EQ(ZELSettingStatus_Failed, schema.ParseFile(dir.path().c_str(), &error));
  EXPECT_STREQ("Is a directory", error);
  EXPECT_EQ(1, schema.GetDeclarationCount()) << "a file that cannot be read replaces nothing";
  EXPECT_EQ(ZELSettingStatus_BadArgument, schema.ParseFile(nullptr));
  EXPECT_EQ(ZELSettingStatus_BadArgument, schema.ParseText(nullptr, 3, "x"));
  // Cast to std::size_t, -1 would claim an enormous text, so it is refused while still signed.
  EXPECT_EQ(ZELSettingStatus_BadArgument, schema.ParseText("x", -1, "x"));
  // A null text is accepted with length 0 and stands for an empty one; the null name becomes "".
  // This parse does replace the state, so the "" below comes from the name, not from a schema that
  // holds nothing.
  EXPECT_EQ(ZELSettingStatus_Ok, schema.ParseText(nullptr, 0, nullptr));
  EXPECT_STREQ("", schema.GetFile());
}

// Nothing is parsed, so state_ is null throughout: texts come back as "", counts and lines as 0,
// and lookups by index or key as null.
TEST(SettingSchema, AnEmptySchemaAnswersNothing) {
  ZELSettingSchema schema;
  EXPECT_STREQ("", schema.GetFile());
  EXPECT_STREQ("", schema.GetRepository());
  EXPECT_STREQ("", schema.GetModule());
  EXPECT_EQ(0, schema.IsComplete());
  EXPECT_EQ(0, schema.GetProblemCount());
  EXPECT_EQ(0, schema.GetProblemLine(0));
  EXPECT_EQ(nullptr, schema.GetProblemReason(0));
  EXPECT_EQ(0, schema.GetDeclarationCount());
  EXPECT_EQ(nullptr, schema.GetDeclaration(0));
  EXPECT_EQ(nullptr, schema.FindDeclaration("A"));
  // With no problems the loop does not run; the check is that the call returns without touching
  // the missing state.
  schema.ReportProblems();
}

// A value, as value text, against the declaration of its key.
TEST(SettingSchema, ChecksAValueAgainstItsDeclaration) {
  ZELSettingSchema schema;
  Parse(schema, std::string(kHead) +
                    "Spacing = double 10\n.summary = string \"s\"\n.min = double 0.5\n.max = double 1000\n"
                    "Mode = int 0\n.summary = string \"s\"\n.choice.off = int 0\n.choice.on = int 1\n"
                    "Style = string \"solid\"\n.summary = string \"s\"\n.choices = string \"solid\" \"dashed\"\n"
                    "Labels = string \"X\" \"Y\" \"Z\"\n.summary = string \"s\"\n"
                    "Names = string\n.summary = string \"s\"\n.count = string \"list\"\n"
                    "Free = int 0\n.summary = string \"s\"\n");
  ASSERT_EQ(std::vector<std::string>{}, Problems(schema));
  struct Case {
    const char* key;
    const char* text;
    // Refused means the text was read but breaks the declaration; BadArgument means it is not one
    // readable value.
    long status;
    const char* reason;
  };
  // The limits belong to the range: 0.5 and 1000 pass. Types must match exactly, so int 2 is
  // refused for a double key and short 1 for an int key, though both numbers would fit. A
  // comparison value < minimum is false for nan, so that test alone would let it through; it must
  // be refused as below the minimum. A fixed count is exact, while the list Names takes no values
  // or four. Text with a second line is not one value, even if each line would read.
  const Case cases[] = {
      {"Spacing", "double 2.5", ZELSettingStatus_Ok, ""},
      {"Spacing", "double 0.5", ZELSettingStatus_Ok, ""},
      {"Spacing", "double 1000", ZELSettingStatus_Ok, ""},
      {"Spacing", "double 0.1", ZELSettingStatus_Refused, "Spacing: 0.1 is below its minimum 0.5"},
      {"Spacing", "double 1e9", ZELSettingStatus_Refused, "Spacing: 1e+09 is above its maximum 1000"},
      {"Spacing", "double nan", ZELSettingStatus_Refused, "Spacing: nan is below its minimum 0.5"},
      {"Spacing", "int 2", ZELSettingStatus_Refused, "Spacing is declared double, not int"},
      {"Spacing", "double 1 2", ZELSettingStatus_Refused, "Spacing holds 1 value, not 2"},
      {"Spacing", "double", ZELSettingStatus_Refused, "Spacing holds 1 value, not 0"},
      {"Mode", "int 1", ZELSettingStatus_Ok, ""},
      {"Mode", "int 2", ZELSettingStatus_Refused, "Mode: 2 is not one of its choices: off (0), on (1)"},
      {"Mode", "short 1", ZELSettingStatus_Refused, "Mode is declared int, not short"},
      {"Style", "string \"dashed\"", ZELSettingStatus_Ok, ""},
      {"Style", "string \"Dashed\"", ZELSettingStatus_Refused,
       "Style: \"Dashed\" is not one of its choices: \"solid\", \"dashed\""},
      {"Labels", "string \"U\" \"V\" \"W\"", ZELSettingStatus_Ok, ""},
      {"Labels", "string \"U\" \"V\"", ZELSettingStatus_Refused, "Labels holds 3 values, not 2"},
      {"Names", "string", ZELSettingStatus_Ok, ""},
      {"Names", "string \"a\" \"b\" \"c\" \"d\"", ZELSettingStatus_Ok, ""},
      {"Free", "int -2147483648", ZELSettingStatus_Ok, ""},
      {"Free", "int x", ZELSettingStatus_BadArgument, "bad number 'x'"},
      {"Free", "int 1 locked", ZELSettingStatus_BadArgument, "'locked' has no place in a declaration file"},
      {"Free", "int 1\nOther = int 2", ZELSettingStatus_BadArgument, "not one value text"},
      {"Free", "", ZELSettingStatus_BadArgument, "missing type after '='"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.text);
    const ZELSettingDeclaration* d = schema.FindDeclaration(c.key);
    ASSERT_NE(nullptr, d);
    // Starts with text in it, so the Ok cases show that a passing check empties the reason.
    ZELUnicodeString reason("stale");
    EXPECT_EQ(c.status, d->CheckValueText(c.text, &reason));
    EXPECT_STREQ(c.reason, reason);
    EXPECT_EQ(c.status, d->CheckValueText(c.text));
  }
  ZELUnicodeString reason;
  // A null text is an error with its own reason, unlike the empty text above, which is parsed and
  // found to lack a type.
  EXPECT_EQ(ZELSettingStatus_BadArgument, schema.FindDeclaration("Free")->CheckValueText(nullptr, &reason));
  EXPECT_STREQ("no value text given", reason);
}

}  // namespace

namespace {

// Every file made from a good one by cutting it short or deleting one byte: whatever the parse
// makes of it, its problems name lines of the file in order, no key is declared twice, and the
// default of every declaration it keeps agrees with that declaration.
TEST(SettingSchema, KeepsItsPromisesOnEveryDamagedFile) {
  const std::string good =
      ".repository = string \"Velmora\"\n.module = string \"M\"\n"
      "Spacing = double 10\n.summary = string \"s\"\n.min = double 0.5\n.max = double 1000\n"
      "Mode = int 0\n.summary = string \"m\"\n.choice.off = int 0\n.choice.on = int 1\n"
      "Style = string \"solid\"\n.summary = string \"t\"\n.choices = string \"solid\" \"dashed\"\n"
      "Names = string \"a\" \"b\"\n.summary = string \"n\"\n.count = string \"list\"\n"
      "Size = short\n.summary = string \"z\"\n.count = int 1\n.max = short 9\n";
  // Two texts for each position i: the first i bytes alone, and all bytes but the one at i. The
  // first is the empty file at i = 0; at the last position both are the file without its final
  // newline.
  std::vector<std::string> damaged;
  for (std::size_t i = 0; i < good.size(); ++i) {
    damaged.push_back(good.substr(0, i));
    damaged.push_back(good.substr(0, i) + good.substr(i + 1));
  }
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    ZELSettingSchema schema;
    Parse(schema, text);
    const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    for (long i = 0; i < schema.GetProblemCount(); ++i) {
      EXPECT_GE(schema.GetProblemLine(i), 1);
      EXPECT_LE(schema.GetProblemLine(i), lines);
      if (i > 0) {
        // Equal lines are allowed, since one line can bring two problems, as a rejected repository
        // name does.
        EXPECT_LE(schema.GetProblemLine(i - 1), schema.GetProblemLine(i));
      }
    }
    for (long i = 0; i < schema.GetDeclarationCount(); ++i) {
      const ZELSettingDeclaration* d = schema.GetDeclaration(i);
      // The lookup leads to one handle per key, so a key declared twice would fail for one of the
      // two.
      EXPECT_EQ(d, schema.FindDeclaration(d->GetKey()));
      // Without a default the text is "", which CheckValueText rejects for its missing type, so
      // there is nothing to check.
      if (d->GetDefaultCount() == 0) continue;
      ZELUnicodeString reason;
      // The default written as text must pass the key's own limits when read back. Losing the 1 of
      // double 10 gives 0, below the minimum 0.5; the parse has to drop Spacing then, not keep it
      // with a default it would refuse. Cutting .max = double 1000 after its first digit does the
      // same from above, with 10 over 1.
      EXPECT_EQ(ZELSettingStatus_Ok, d->CheckValueText(d->GetDefaultText(), &reason))
          << d->GetKey() << ": " << reason.ConvertToChar();
    }
  }
}

}  // namespace
