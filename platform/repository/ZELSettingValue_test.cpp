// A setting's value through the public interface: value text read and written as the files do,
// numbers given as another type exactly where the repository's reads give them, exact equality,
// and statuses, never exceptions, for what a caller gets wrong.
#include "ZELSettingValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ZELSettingRepository.h"
#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"
#include "zel_test_support.h"

namespace {

// The bytes are copied into a std::string before the local text is destroyed, so callers compare
// content rather than pointers. A failing status is recorded but does not end the test.
std::string Formatted(const ZELSettingValue& value) {
  ZELUnicodeString text;
  EXPECT_EQ(0, value.Format(text));
  return text.ConvertToChar();
}

// GetCount sizes the vector, so FormatValues gets one slot for each value. An empty list passes a
// count of 0 with whatever data() gives for an empty vector, and that call must succeed too.
std::vector<std::string> EachFormatted(const ZELSettingValue& value) {
  std::vector<ZELUnicodeString> texts(static_cast<std::size_t>(value.GetCount()));
  EXPECT_EQ(0, value.FormatValues(texts.data(), value.GetCount()));
  return {texts.begin(), texts.end()};
}

// A text the reader refuses is reported with its reason. The value leaves by move, since its copy
// constructor is deleted.
ZELSettingValue Parsed(const std::string& text) {
  ZELSettingValue value;
  ZELUnicodeString reason;
  EXPECT_EQ(0, value.Parse(text.c_str(), &reason)) << text << ": " << reason.ConvertToChar();
  return value;
}

TEST(SettingValue, ReadsAndWritesValueTextAsTheFilesDo) {
  struct Case {
    const char* text;
    const char* written;  // as a file writes it
    ZELSettingValueType type;
    std::vector<std::string> each;  // FormatValues
  };
  // Text and written form differ where the input is not in its shortest form: 0x10 comes back as
  // 16, 007 as 7 and 1e-3 as 0.001. The sign of -0 survives, the control byte stays a \x01 escape,
  // and the two bytes above 0x7f are written as they are.
  const Case cases[] = {
      {"int 0x10 -3 007", "int 16 -3 7", ZELSettingValueType_Int, {"16", "-3", "7"}},
      {"short   -32768", "short -32768", ZELSettingValueType_Short, {"-32768"}},
      {"double 1e-3 -0 inf nan", "double 0.001 -0 inf nan", ZELSettingValueType_Double, {"0.001", "-0", "inf", "nan"}},
      {"double 0.1", "double 0.1", ZELSettingValueType_Double, {"0.1"}},
      {"string \"a b\" \"\\x01\\\"\" \"\xc3\xa9\"",
       "string \"a b\" \"\\x01\\\"\" \"\xc3\xa9\"",
       ZELSettingValueType_String,
       {"\"a b\"", "\"\\x01\\\"\"", "\"\xc3\xa9\""}},
      {"string", "string", ZELSettingValueType_String, {}},
      {"int", "int", ZELSettingValueType_Int, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZELSettingValue value = Parsed(c.text);
    EXPECT_EQ(c.type, value.GetType());
    EXPECT_EQ(static_cast<long>(c.each.size()), value.GetCount());
    EXPECT_EQ(c.written, Formatted(value));
    EXPECT_EQ(c.each, EachFormatted(value));
    // What Format writes reads back as the same value.
    EXPECT_TRUE(Parsed(Formatted(value)) == value);
  }
}

TEST(SettingValue, RefusesWhatIsNoValueTextWithTheReaderReasonAndKeepsTheValue) {
  struct Case {
    const char* text;
    const char* reason;  // part of the reason given
  };
  // Each text breaks one rule: 40000 is above the largest short, 32767; 1e400 is beyond the range
  // of a double; a second line cannot follow in the same value text; and the escape \x00 would put
  // a NUL inside a string.
  const Case cases[] = {
      {"short 40000", "value out of range for short"},
      {"float 1", "unknown type 'float'"},
      {"", "missing type"},
      {"string \"open", "unterminated string"},
      {"int 1 locked", "locked"},
      {"int 1\nB = int 2", "line end"},
      {"double 1e400", "out of range"},
      {"string \"a\\x00\"", "NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from a known value shows that a refused text neither replaces nor empties it. The
    // check after the call expects "int 5" again.
    ZELSettingValue value = Parsed("int 5");
    ZELUnicodeString reason;
    EXPECT_EQ(ZELSettingStatus_BadArgument, value.Parse(c.text, &reason));
    // Only a fragment is matched, so the wording around it can change without breaking the test.
    EXPECT_NE(nullptr, std::strstr(reason.ConvertToChar(), c.reason)) << reason.ConvertToChar();
    EXPECT_EQ("int 5", Formatted(value));
    EXPECT_EQ(ZELSettingStatus_BadArgument, value.Parse(c.text));  // without a reason asked for
  }
  ZELSettingValue value;
  EXPECT_EQ(ZELSettingStatus_BadArgument, value.Parse(nullptr));
}

// The one rule of reads: GetNumber and IsReadableAs answer what ReadSetting of the same stored
// value gives, for every type asked.
TEST(SettingValue, ConvertsNumbersExactlyWhereTheRepositoryReadsDo) {
  // These sit at the edges of the types: 2147483647 is the largest 32-bit int, 40000 fits int but
  // not short, -32768 is the lowest short, 1e10 is past int, and 2.5, nan and inf have no integer
  // form. The final "int" is an empty list.
  const std::vector<std::string> texts = {
      "int 7 -7",    "int 2147483647", "int 40000",     "short -32768", "double 3 -0",  "double 2.5",
      "double 1e10", "double nan",     "double -32768", "double inf",   "string \"1\"", "int",
  };
  // Both folders are declared before the ScopedEnv objects that carry their paths, so they are
  // destroyed after them.
  zel::test::TempDir user;
  std::string file;
  // Text i is stored under key K followed by i, so the first line is "K0 = int 7 -7" and the last
  // is "K11 = int". The loop below rebuilds the same keys.
  for (std::size_t i = 0; i < texts.size(); ++i) file += "K" + std::to_string(i) + " = " + texts[i] + "\n";
  zel::test::WriteFile(user / "ValueRule.settings", file);
  zel::test::TempDir admin;
  zel::test::ScopedEnv userPath("ZEL_USER_SETTINGS_PATH", user.path());
  zel::test::ScopedEnv adminPath("ZEL_ADMIN_SETTINGS_PATH", admin.path());
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository("ValueRule", 0, ZELSettingRepository::UserAccess, nullptr);
  ASSERT_NE(nullptr, repository);

  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const std::string key = "K" + std::to_string(i);
    ZELSettingValue value = Parsed(texts[i]);
    const long count = value.GetCount();
    // The sample serves only to give T, which selects the ReadSetting and GetNumber overloads;
    // type must be the enumerator for that same T. No expected conversions are listed: the
    // repository and the value must simply agree.
    auto check = [&](auto sample, ZELSettingValueType type) {
      using T = decltype(sample);
      // The extra slot keeps the buffer non-empty when count is 0. The 99 marks a slot that
      // nothing has written.
      std::vector<T> read(static_cast<std::size_t>(count) + 1, T(99));
      const long status = repository->ReadSetting(key.c_str(), read.data(), count);
      // ReadSetting answers for the whole list and GetNumber for one value, so the single answers
      // are combined. For "int 40000" as short, GetNumber refuses, exact turns false, and the read
      // must fail as well. An empty list never enters the loop and stays exact.
      bool exact = true;
      for (long v = 0; v < count; ++v) {
        T number = T(99);
        const long got = value.GetNumber(v, number);
        exact &= got == 0;
        if (got == 0 && status == 0) {
          // NaN is unequal even to itself, so two NaNs are accepted as a match separately.
          EXPECT_TRUE(number == read[static_cast<std::size_t>(v)] || (std::isnan(number) && std::isnan(read[v])))
              << key << "[" << v << "] as " << ZELSettingValue::TypeName(type);
        }
        if (got != 0) {
          EXPECT_EQ(ZELSettingStatus_NotConvertible, got);
          EXPECT_EQ(T(99), number);  // left as it was
        }
      }
      EXPECT_EQ(status == 0, exact) << key << " as " << ZELSettingValue::TypeName(type);
      EXPECT_EQ(status == 0 ? 1 : 0, value.IsReadableAs(type)) << key << " as " << ZELSettingValue::TypeName(type);
    };
    check(int{}, ZELSettingValueType_Int);
    check(short{}, ZELSettingValueType_Short);
    check(double{}, ZELSettingValueType_Double);
    ZELUnicodeString text;
    ZELUnicodeString* strings[] = {&text};
    // Asking for one string is enough, because all values of a list share one type. An empty list
    // is asked for none, as a request for one would go past its end.
    const bool strings_read = repository->ReadSetting(key.c_str(), strings, count ? 1 : 0) == 0;
    EXPECT_EQ(strings_read ? 1 : 0, value.IsReadableAs(ZELSettingValueType_String));
  }
}

TEST(SettingValue, SetsTypedValuesAndGivesThemBack) {
  // One object goes through all the types, so each Set must replace both the type and the list
  // left by the one before.
  ZELSettingValue value;
  EXPECT_EQ(ZELSettingValueType_Int, value.GetType());
  EXPECT_EQ(0, value.GetCount());

  const int ints[] = {1, -2};
  ASSERT_EQ(0, value.Set(ints, 2));
  EXPECT_EQ("int 1 -2", Formatted(value));
  const short shorts[] = {-5};
  ASSERT_EQ(0, value.Set(shorts, 1));
  EXPECT_EQ("short -5", Formatted(value));
  const double doubles[] = {0.5, -std::numeric_limits<double>::infinity()};
  ASSERT_EQ(0, value.Set(doubles, 2));
  EXPECT_EQ("double 0.5 -inf", Formatted(value));
  // The cast picks the double overload. A null array is allowed with count 0, and the empty list
  // still takes the type double.
  ASSERT_EQ(0, value.Set(static_cast<const double*>(nullptr), 0));
  EXPECT_EQ("double", Formatted(value));
  const char* strings[] = {"a \"b\"", "", "line\nend"};
  ASSERT_EQ(0, value.Set(strings, 3));
  EXPECT_EQ("string \"a \\\"b\\\"\" \"\" \"line\\nend\"", Formatted(value));

  const char* bytes[3] = {};
  long lengths[3] = {};
  ASSERT_EQ(0, value.GetStrings(bytes, lengths, 3));
  // The strings are rebuilt from pointer and length, since the bytes carry no terminating NUL.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(strings[i], std::string(bytes[i], static_cast<std::size_t>(lengths[i])));
  int number = 4;
  EXPECT_EQ(ZELSettingStatus_NotConvertible, value.GetNumber(0, number));
  EXPECT_EQ(4, number);

  // A bad argument changes nothing.
  const char* withNull[] = {"x", nullptr};
  // The null comes after a valid entry, so a Set that stored entries as it went would show up in
  // the count of 3 checked below.
  EXPECT_EQ(ZELSettingStatus_BadArgument, value.Set(withNull, 2));
  EXPECT_EQ(ZELSettingStatus_BadArgument, value.Set(static_cast<const int*>(nullptr), 1));
  EXPECT_EQ(ZELSettingStatus_BadArgument, value.Set(ints, -1));
  EXPECT_EQ(3, value.GetCount());
  // Four is one more than the list holds, and index 3 below is the first past its end.
  EXPECT_EQ(ZELSettingStatus_BadArgument, value.GetStrings(bytes, lengths, 4));
  EXPECT_EQ(ZELSettingStatus_BadArgument, value.GetNumber(3, number));
  EXPECT_EQ(ZELSettingStatus_BadArgument, value.GetNumber(-1, number));
  ZELUnicodeString texts[4];
  EXPECT_EQ(ZELSettingStatus_BadArgument, value.FormatValues(texts, 4));

  ASSERT_EQ(0, value.Set(ints, 2));
  EXPECT_EQ(ZELSettingStatus_NotConvertible, value.GetStrings(bytes, lengths, 1));
  // Zero strings can be taken even from a list of numbers, and then the null arrays do not matter.
  EXPECT_EQ(0, value.GetStrings(nullptr, nullptr, 0));
}

TEST(SettingValue, ComparesExactlyAndCopiesAndMovesWhole) {
  // The == of doubles would call these equal; their sign bits differ. The next line is the reverse
  // case: NaN equals NaN here because the bits match.
  EXPECT_TRUE(Parsed("double 0") != Parsed("double -0"));  // by their bits
  EXPECT_TRUE(Parsed("double nan") == Parsed("double nan"));
  EXPECT_TRUE(Parsed("int 1") != Parsed("short 1"));
  EXPECT_TRUE(Parsed("int 1 2") != Parsed("int 1"));
  // The extra space between the strings belongs to the text, not to the value.
  EXPECT_TRUE(Parsed("string \"a\" \"b\"") == Parsed("string \"a\"  \"b\""));
  // Both lists are empty, so only the type tells them apart.
  EXPECT_TRUE(Parsed("string") != Parsed("int"));

  ZELSettingValue list = Parsed("string \"first\" \"a longer second string\"");
  ZELSettingValue copy;
  ASSERT_EQ(0, copy.Assign(list));
  EXPECT_TRUE(copy == list);
  // Assigning a value to itself must not lose the list while replacing it.
  ASSERT_EQ(0, copy.Assign(copy));
  EXPECT_TRUE(copy == list);
  ZELSettingValue moved(std::move(copy));
  EXPECT_TRUE(moved == list);
  EXPECT_EQ(0, copy.GetCount());  // NOLINT(bugprone-use-after-move): the state a move leaves is stated
  EXPECT_EQ(ZELSettingValueType_Int, copy.GetType());  // NOLINT(bugprone-use-after-move)
  ZELSettingValue target = Parsed("int 3");
  // The target already holds an int list, so the move has to replace its type as well as its
  // contents.
  target = std::move(moved);
  EXPECT_TRUE(target == list);
}

TEST(SettingValue, NamesItsTypes) {
  const std::pair<ZELSettingValueType, const char*> names[] = {
      {ZELSettingValueType_Int, "int"},
      {ZELSettingValueType_Short, "short"},
      {ZELSettingValueType_Double, "double"},
      {ZELSettingValueType_String, "string"},
  };
  for (const auto& [type, name] : names) {
    EXPECT_STREQ(name, ZELSettingValue::TypeName(type));
    ZELSettingValueType named = ZELSettingValueType_Int;
    EXPECT_EQ(0, ZELSettingValue::TypeNamed(name, named));
    EXPECT_EQ(type, named);
  }
  EXPECT_STREQ("?", ZELSettingValue::TypeName(static_cast<ZELSettingValueType>(9)));
  // The same variable goes through every refused name, so one check at the end shows that none of
  // those calls wrote to it. Names match exactly: a capital letter or a trailing space is enough
  // to be refused.
  ZELSettingValueType kept = ZELSettingValueType_Short;
  for (const char* other : {"float", "Int", "", "int "})
    EXPECT_EQ(ZELSettingStatus_BadArgument, ZELSettingValue::TypeNamed(other, kept)) << other;
  EXPECT_EQ(ZELSettingStatus_BadArgument, ZELSettingValue::TypeNamed(nullptr, kept));
  EXPECT_EQ(ZELSettingValueType_Short, kept);
  EXPECT_EQ(0, Parsed("int 1").IsReadableAs(static_cast<ZELSettingValueType>(9)));
}

}  // namespace
