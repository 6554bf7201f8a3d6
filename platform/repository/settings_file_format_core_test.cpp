#include "settings_file_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zel::settings {
namespace {

struct Parsed {
  struct Entry {
    std::string key;
    Value value;
    bool locked;
    int line;
  };
  std::vector<Entry> entries;
  std::vector<std::pair<int, std::string>> bad;
};

class Collector : public ParseVisitor {
 public:
  Parsed result;
  void Entry(std::string_view key, Value&& value, bool locked, int line) override {
    result.entries.push_back({std::string(key), std::move(value), locked, line});
  }
  void BadLine(int line, std::string reason) override { result.bad.emplace_back(line, std::move(reason)); }
};

Parsed Parse(std::string_view text, FileKind kind = FileKind::Admin) {
  Collector c;
  ParseSettingsText(text, kind, c);
  return std::move(c.result);
}

Value Doubles(std::initializer_list<double> v) {
  return Value::Doubles(std::data(v), static_cast<std::uint32_t>(v.size()));
}
Value Ints(ValueType t, std::initializer_list<std::int64_t> v) {
  return Value::Numbers(t, std::data(v), static_cast<std::uint32_t>(v.size()));
}
Value Strings(std::initializer_list<std::string_view> v) {
  return Value::Strings(std::data(v), static_cast<std::uint32_t>(v.size()));
}

double FromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Values of every type and every way of spelling their text: escapes, UTF-8 and bytes that are
// not, NaN payloads, empty lists.
std::vector<Value> SampleValues() {
  std::string allBytes;
  for (int c = 1; c < 256; ++c) allBytes += static_cast<char>(c);
  Value cases[] = {
      Doubles({0.001}),
      Doubles({0.1, 1e-300, 5e-324, 1.7976931348623157e308, -0.0, 0.0}),
      Doubles({std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}),
      Doubles({std::nan(""), -std::nan(""), FromBits(0x7FF0000000000001ull), FromBits(0xFFF4000000000123ull)}),
      Doubles({}),
      Ints(ValueType::Short, {-32768, -3, 0, 32767}),
      Ints(ValueType::Int, {std::numeric_limits<std::int32_t>::min(), -1, 0, std::numeric_limits<std::int32_t>::max()}),
      Ints(ValueType::Int, {}),
      Strings({"X", "Y", "Z"}),
      Strings({""}),
      Strings({}),
      Strings({"quote \" backslash \\ newline \n tab \t cr \r", "locked", "# not a comment", " = "}),
      Strings({allBytes}),
      Strings(
          {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC0\xAF overlong", "\xED\xA0\x80 surrogate", "\xFF"}),
  };
  return {std::make_move_iterator(std::begin(cases)), std::make_move_iterator(std::end(cases))};
}

// Whatever is written must read back to the same value, bit for bit.
TEST(SettingsFileFormat, EveryValueRoundTrips) {
  for (const Value& value : SampleValues()) {
    std::string text;
    AppendEntryLine(text, "Key.name-1_x", value);
    Parsed parsed = Parse(text);
    ASSERT_TRUE(parsed.bad.empty()) << text << " -> " << parsed.bad[0].second;
    ASSERT_EQ(1u, parsed.entries.size()) << text;
    EXPECT_EQ("Key.name-1_x", parsed.entries[0].key);
    EXPECT_TRUE(parsed.entries[0].value == value) << text;
    EXPECT_FALSE(parsed.entries[0].locked);
  }
}

// The write check measures a line by the writer's own rules: it must give the length of the line
// the writer makes, to the byte, locked or not.
TEST(SettingsFileFormat, MeasuresTheLineItWrites) {
  std::vector<Value> values = SampleValues();
  std::vector<std::int64_t> many(100000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::int64_t>(i * 7919) - 400000000;
  values.push_back(Value::Numbers(ValueType::Int, many.data(), static_cast<std::uint32_t>(many.size())));
  for (const Value& value : values) {
    for (bool locked : {false, true}) {
      std::string text;
      AppendEntryLine(text, "Key.name-1_x", value, locked);
      EXPECT_EQ(text.size(), EntryLineLength("Key.name-1_x", value, locked)) << text.substr(0, 200);
    }
  }
}

TEST(SettingsFileFormat, WritesReadableText) {
  std::string text;
  AppendEntryLine(text, "TMDeviation", Doubles({0.001}));
  AppendEntryLine(text, "AxisLineVisuOption", Ints(ValueType::Short, {-3}));
  AppendEntryLine(text, "WorkOnSupport3DLabelList", Strings({"X", "Y", "Z"}));
  AppendEntryLine(text, "AdminSectionNameList", Strings({}));
  AppendEntryLine(text, "SnapMode", Ints(ValueType::Int, {0}), true);
  AppendEntryLine(text, "Odd", Strings({"a\x01\xff"}));
  EXPECT_EQ(
      "TMDeviation = double 0.001\n"
      "AxisLineVisuOption = short -3\n"
      "WorkOnSupport3DLabelList = string \"X\" \"Y\" \"Z\"\n"
      "AdminSectionNameList = string\n"
      "SnapMode = int 0 locked\n"
      "Odd = string \"a\\x01\\xff\"\n",
      text);
}

TEST(SettingsFileFormat, ReadsNumbersInCSyntax) {
  Parsed p = Parse(
      "A = int 0x1F -0x10 +7 -0\n"
      "B = double 1e3 -2.5 0x1.8p1 inf -INF nan +3 1\n"
      "C = short 32767 -32768\n");
  ASSERT_TRUE(p.bad.empty()) << p.bad[0].second;
  ASSERT_EQ(3u, p.entries.size());
  EXPECT_TRUE(p.entries[0].value == Ints(ValueType::Int, {31, -16, 7, 0}));
  const Value& b = p.entries[1].value;
  ASSERT_EQ(8u, b.count());
  EXPECT_EQ(1000.0, b.DoubleAt(0));
  EXPECT_EQ(-2.5, b.DoubleAt(1));
  EXPECT_EQ(3.0, b.DoubleAt(2));
  EXPECT_TRUE(std::isinf(b.DoubleAt(3)) && b.DoubleAt(3) > 0);
  EXPECT_TRUE(std::isinf(b.DoubleAt(4)) && b.DoubleAt(4) < 0);
  EXPECT_TRUE(std::isnan(b.DoubleAt(5)));
  EXPECT_EQ(3.0, b.DoubleAt(6));
  EXPECT_TRUE(p.entries[2].value == Ints(ValueType::Short, {32767, -32768}));
}

// Integers are decimal, or hexadecimal after 0x; a leading zero is no octal, on the fast path
// (lines as the library writes them) and on the general one (the same line with a comment
// after it) alike. nullopt: a bad line.
TEST(SettingsFileFormat, ALeadingZeroIsDecimal) {
  struct Case {
    const char* line;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"A = int 010", 10},
      {"A = int 08", 8},
      {"A = int -010", -10},
      {"A = int 007", 7},
      {"A = int 00", 0},
      {"A = int 0", 0},
      {"A = int 0x10", 16},
      {"A = int -0x10", -16},
      {"A = short 032767", 32767},
      {"A = int 0x", std::nullopt},
      {"A = int 0b1", std::nullopt},
      {"A = int 09x", std::nullopt},
  };
  for (const Case& c : cases) {
    for (const std::string& text : {std::string(c.line) + "\n", std::string(c.line) + "  \n"}) {
      for (bool fast : {true, false}) {
        SCOPED_TRACE(text + (fast ? " (fast path)" : " (general path)"));
        Collector collector;
        if (fast)
          ParseSettingsText(text, FileKind::User, collector);
        else
          ParseSettingsTextWithoutFastPath(text, FileKind::User, collector);
        const Parsed& p = collector.result;
        if (!c.value) {
          EXPECT_EQ(1u, p.bad.size());
          continue;
        }
        ASSERT_EQ(1u, p.entries.size());
        ASSERT_EQ(1u, p.entries[0].value.count());
        EXPECT_EQ(*c.value, p.entries[0].value.IntAt(0));
      }
    }
  }
}

TEST(SettingsFileFormat, ToleratesLineEndsMarksAndBlanks) {
  Parsed p =
      Parse("\xEF\xBB\xBF# zel-settings 1\r\n\r\n  A=int 1  \r\n\t# comment\nB\t=\tstring\t\"x y\"\t\nC = double 2");
  ASSERT_TRUE(p.bad.empty()) << p.bad[0].second;
  ASSERT_EQ(3u, p.entries.size());
  EXPECT_EQ("A", p.entries[0].key);
  EXPECT_EQ(3, p.entries[0].line);
  EXPECT_TRUE(p.entries[1].value == Strings({"x y"}));
  EXPECT_EQ(6, p.entries[2].line);
  EXPECT_EQ(2.0, p.entries[2].value.DoubleAt(0));
}

TEST(SettingsFileFormat, ReportsEachBadLineAndKeepsTheGoodOnes) {
  static const std::string longKey = std::string(129, 'k') + " = int 1";
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"A = float 1", "unknown type 'float'"},
      {"A = int abc", "bad number 'abc'"},
      {"A = int 1.5", "bad number '1.5'"},
      {"A = int 0x", "bad number '0x'"},
      {"A = int 99999999999999999999999x", "bad number '99999999999999999999999x'"},
      {"A = double 1e400x", "bad number '1e400x'"},
      {"A = string \"abc", "unterminated string"},
      {"A = string \"abc\\", "unterminated string"},
      {"A = string \"a\\qb\"", "bad escape '\\q'"},
      {"A = string \"a\\x0\"", "bad escape '\\x'"},
      {"A = string \"a\\x00\"", "NUL"},
      {"A = string abc", "expected a string in double quotes"},
      {"A = string \"a\"\"b\"", "missing blank after a string"},
      {"A b = int 1", "missing '='"},
      {"A/b = int 1", "invalid key 'A/b'"},
      {longKey.c_str(), "invalid key"},
      {"= int 1", "missing key"},
      {"A =", "missing type"},
      {"A = short 32768", "value out of range for short: 32768"},
      {"A = short -32769", "value out of range for short"},
      {"A = int 2147483648", "value out of range for int"},
      // Past what any integer holds is out of range too, not a bad number: one message for both.
      {"A = int 99999999999999999999999", "value out of range for int: 99999999999999999999999"},
      {"A = int -99999999999999999999999", "value out of range for int: -99999999999999999999999"},
      {"A = short 0x10000000000000000", "value out of range for short: 0x10000000000000000"},
      {"A = int 9223372036854775808", "value out of range for int"},
      {"A = double 1e400", "value out of range for double: 1e400"},
      {"A = double -1e400", "value out of range for double: -1e400"},
      {"A = int 1 locked 2", "text after 'locked'"},
      {"A = int 1 locked locked", "'locked' given twice"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("Good1 = int 1\n") + c.line + "\nGood2 = int 2\n";
    Parsed p = Parse(text);
    ASSERT_EQ(1u, p.bad.size()) << c.line;
    EXPECT_EQ(2, p.bad[0].first) << c.line;
    EXPECT_NE(std::string::npos, p.bad[0].second.find(c.reason)) << c.line << " -> " << p.bad[0].second;
    ASSERT_EQ(2u, p.entries.size()) << c.line;
    EXPECT_EQ("Good2", p.entries[1].key);
  }
}

TEST(SettingsFileFormat, LockedOnlyInAdminFiles) {
  Parsed admin = Parse("SnapMode = int 0 locked\nL = string \"x\" locked\n", FileKind::Admin);
  ASSERT_EQ(2u, admin.entries.size());
  EXPECT_TRUE(admin.entries[0].locked);
  EXPECT_TRUE(admin.entries[1].locked);
  Parsed user = Parse("SnapMode = int 0 locked\nOther = int 1\n", FileKind::User);
  ASSERT_EQ(1u, user.bad.size());
  EXPECT_NE(std::string::npos, user.bad[0].second.find("only allowed in admin files"));
  ASSERT_EQ(1u, user.entries.size());
  EXPECT_EQ("Other", user.entries[0].key);
}

Parsed ParseWithoutFastPath(std::string_view text, FileKind kind) {
  Collector c;
  ParseSettingsTextWithoutFastPath(text, kind, c);
  return std::move(c.result);
}

// Lines in and near the form the library writes take a faster path than other lines; every
// one of them must read exactly as the general parser reads it: the same entry, value bits and
// line, or the same bad line with the same reason. Each line is tried between good lines, and
// as the last line of a text without a final newline, in user and admin files.
TEST(SettingsFileFormat, WrittenLinesReadAsEveryOtherLine) {
  const std::string longKey(kMaxKeyLength, 'k');
  const std::string tooLongKey(kMaxKeyLength + 1, 'k');
  const std::string nulInString("A = string \"a\0b\"", 16);
  std::vector<std::string> lines = {
      // numbers at the edges of the types and of exact decimal conversion
      "A = int 0",
      "A = int -0",
      "A = int 7 -7 2147483647 -2147483648",
      "A = int 2147483648",
      "A = int -2147483649",
      "A = int 9999999999",
      "A = int 12345678901",
      "A = int 007",
      "A = int 18446744073709551617",
      "A = int -99999999999999999999",
      "A = int 010 -010",
      "A = int 08",
      "A = int 0x1F",
      "A = int +5",
      "A = int -",
      "A = int 1-",
      "A = int 1.0",
      "A = short 32767 -32768",
      "A = short 32768",
      "A = short -32769",
      "A = double 0.001",
      "A = double 0 -0 -0.0 0.0",
      "A = double 1. .5 1e5 1E-5 1e+308 5e-324",
      "A = double 9007199254740992 9007199254740993 18014398509481985",
      "A = double 0.30000000000000004",
      "A = double 0.1234567890123456789 1234567890123456789 12345678901234567890",
      "A = double 0.0000000000000000001 0.0000000000000000000001 1.0000000000000000000001",
      "A = double 123456789012345678901234 1.7976931348623157e308 2.2250738585072014e-308",
      "A = double inf -inf nan -nan nan(0x1) 0x1p3 -0x1.8p1",
      "A = double 1.5.5",
      "A = double 1..5",
      "A = double --1",
      "A = double -+1",
      "A = double 1e400",
      "A = double 1e",
      "A = double 0.1 locked",
      // strings
      "A = string \"\"",
      "A = string \"X1\" \"Y1\" \"Z1\"",
      "A = string \"a\"\"b\"",
      "A = string \"a\\\"b\"",
      "A = string \"a\\x41\\n\"",
      "A = string \"a\" locked",
      "A = string \"a\"  \"b\"",
      "A = string \"a\"\t\"b\"",
      "A = string \"unterminated",
      "A = string \"x\r\"",
      "A = string \"\xC3\xA9\xFF\x01\"",
      "A = string x",
      "A = string \"a\" x",
      "A = string \"a\\",
      "A = string \"a\\x0\"",
      nulInString,
      // layout: blanks, line ends, type words, keys
      "A=int 1",
      "A  = int 1",
      "A =  int 1",
      "A = int  1",
      "A = int 1 ",
      "A = int 1\r",
      " A = int 1",
      "\tA = int 1",
      "A = int",
      "A = string",
      "A = string ",
      "A = double",
      "A = inty 1",
      "A = integer 1",
      "A = Int 1",
      "A = shorts 1",
      "A = doubles 1",
      "A = str",
      "A =",
      "A",
      "= int 1",
      "A/b = int 1",
      "A/= int 1",
      "A:= int 1",
      "\xC3\xA9 = int 1",
      "Abcdefg\xC3\xA9 = int 1",
      "Abcdefgh\x7F = int 1",
      "A@ = int 1",
      "Abcdefg@hij = int 1",
      "Abcdefgh[ = int 1",
      "Abcdefghijklmn` = int 1",
      "Abcdefgh{ = int 1",
      "Abcdefghijk/ = int 1",
      "Abcdefgh: = int 1",
      "A~b = int 1",
      "Ab^cdefghij = int 1",
      "Ab,cdefghij = int 1",
      "Work.On-Support_3D.x-y_z9 = int 1",
      "A b = int 1",
      longKey + " = int 1",
      tooLongKey + " = int 1",
      "# comment",
      "",
      "   ",
      "A = int 1\t2",
      "A = int 1 locked",
      "A = int 1 locked 2",
      "A = int 1 locked locked",
  };
  // Keys are scanned many bytes at once: a byte no key holds, at each place of such a run and
  // of the one after, whatever its neighbours; bytes that become key characters when a bit is
  // set (\r and \x0E next to '-' and '.', '@' and '[' next to letters) among them.
  for (std::size_t at : {1, 7, 8, 14, 15, 16, 17, 23, 31, 32, 40})
    for (char bad : {'/', ':', '@', '[', '`', '{', '\x7F', '\x80', '\xFF', '\r', '\x0E', '\x0D', ','}) {
      char line[] = "WorkOnSupport3DPrimarySpacings_17.a-b_c.Distortions = int 1";
      line[at] = bad;
      lines.emplace_back(line, sizeof line - 1);
    }
  // Strings are scanned many bytes at once too: an escape, a quote or a NUL at each place.
  for (std::size_t at : {0, 1, 14, 15, 16, 17, 31, 32, 33})
    for (char stop : {'\\', '"', '\0'}) {
      std::string text(40, 'x');
      text[at] = stop;
      lines.push_back("A = string \"" + text + "\" \"" + text + "\"");
    }
  for (const std::string& line : lines) {
    for (const std::string& text :
         {"Before = int 1\n" + line + "\nAfter = int 2\n", "Before = int 1\n" + line, line + "\n", line}) {
      for (FileKind kind : {FileKind::User, FileKind::Admin}) {
        Parsed fast = Parse(text, kind);
        Parsed general = ParseWithoutFastPath(text, kind);
        const std::string where = "'" + Printable(text) + (kind == FileKind::User ? "' in a user file" : "'");
        EXPECT_EQ(general.bad, fast.bad) << where;
        ASSERT_EQ(general.entries.size(), fast.entries.size()) << where;
        for (std::size_t i = 0; i < fast.entries.size(); ++i) {
          EXPECT_EQ(general.entries[i].key, fast.entries[i].key) << where;
          EXPECT_TRUE(general.entries[i].value == fast.entries[i].value) << where;
          EXPECT_EQ(general.entries[i].locked, fast.entries[i].locked) << where;
          EXPECT_EQ(general.entries[i].line, fast.entries[i].line) << where;
        }
      }
    }
  }
}

// Doubles as the library writes them read back to the same bits, over many values: the
// short decimal forms that are read without a full conversion and the long ones that are not.
TEST(SettingsFileFormat, WrittenDoublesReadBackToTheSameBits) {
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) {
    values.push_back(0.001 * (i + 1));
    values.push_back(static_cast<double>(i) / 7);
    values.push_back(-(i * 1e-5));
    values.push_back(static_cast<double>(i) * 1234567.0 + 0.5);
  }
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    double d = FromBits(state);
    if (std::isfinite(d)) values.push_back(d);
    values.push_back(static_cast<double>(state >> 11) / 1e6);  // up to 16 digits before the point
  }
  std::string text;
  for (double d : values) AppendEntryLine(text, "K", Doubles({d}));
  Parsed parsed = Parse(text, FileKind::User);
  ASSERT_TRUE(parsed.bad.empty()) << parsed.bad[0].second;
  ASSERT_EQ(values.size(), parsed.entries.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t expected, got;
    double d = parsed.entries[i].value.DoubleAt(0);
    std::memcpy(&expected, &values[i], 8);
    std::memcpy(&got, &d, 8);
    ASSERT_EQ(expected, got) << "line " << i + 1;
  }
}

TEST(SettingsFileFormat, KeyRules) {
  EXPECT_TRUE(IsValidKey("A"));
  EXPECT_TRUE(IsValidKey("Work.On-Support_3D"));
  EXPECT_TRUE(IsValidKey(std::string(128, 'k')));
  EXPECT_FALSE(IsValidKey(std::string(129, 'k')));
  EXPECT_FALSE(IsValidKey(""));
  EXPECT_FALSE(IsValidKey("a b"));
  EXPECT_FALSE(IsValidKey("a/b"));
  EXPECT_FALSE(IsValidKey("a\nb"));
  EXPECT_FALSE(IsValidKey("\xC3\xA9"));
}

}  // namespace
}  // namespace zel::settings
