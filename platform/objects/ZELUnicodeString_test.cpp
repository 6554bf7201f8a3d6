#include "ZELUnicodeString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "zel_test_seams.h"

namespace {

TEST(ZELUnicodeStringTest, KeepsEveryNonNulByteExactly) {
  std::string bytes;
  for (int b = 1; b <= 255; ++b) bytes.push_back(static_cast<char>(b));
  ZELUnicodeString constructed(bytes.c_str());
  ZELUnicodeString assigned;
  assigned = bytes.c_str();
  ZELUnicodeString copied(constructed);
  for (const ZELUnicodeString* text : {&constructed, &assigned, &copied}) {
    ASSERT_EQ(255, text->GetLengthInByte());
    EXPECT_EQ(0, std::memcmp(bytes.data(), static_cast<const char*>(*text), 256));  // with its terminating NUL
    EXPECT_TRUE(*text == bytes.c_str());
  }
}

TEST(ZELUnicodeStringTest, LengthsInBytesAndCharacters) {
  struct Case {
    const char* what;
    const char* text;
    int bytes;
    int characters;
  } cases[] = {
      {"empty", "", 0, 0},
      {"ASCII", "abc", 3, 3},
      {"two-byte sequence", "\xC3\xA9", 2, 1},
      {"three-byte sequence", "\xE2\x82\xAC", 3, 1},
      {"four-byte sequence", "\xF0\x9D\x84\x9E", 4, 1},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", 10, 4},
      {"byte that is never UTF-8", "\xFF", 1, 1},
      {"lone continuation byte", "\x80", 1, 1},
      {"continuation byte after a full sequence", "\xC3\xA9\x80", 3, 2},
      {"truncated sequence", "\xE2\x82", 2, 2},
      {"truncated sequence before ASCII",
       "\xE2\x82"
       "A",
       3, 3},
      {"truncated four-byte sequence", "\xF0\x9D\x84", 3, 3},
      {"overlong form", "\xC0\x80", 2, 2},
      {"overlong three-byte form", "\xE0\x80\x80", 3, 3},
      {"surrogate", "\xED\xA0\x80", 3, 3},
      {"above the last code point", "\xF4\x90\x80\x80", 4, 4},
      {"last code point", "\xF4\x8F\xBF\xBF", 4, 1},
  };
  for (const Case& c : cases) {
    ZELUnicodeString text(c.text);
    EXPECT_EQ(c.bytes, text.GetLengthInByte()) << c.what;
    EXPECT_EQ(c.characters, text.GetLengthInChar()) << c.what;
    EXPECT_EQ(c.bytes == 0, text.IsEmpty() != 0) << c.what;
  }
}

TEST(ZELUnicodeStringTest, NullTextGivesTheEmptyString) {
  ZELUnicodeString constructed(static_cast<const char*>(nullptr));
  EXPECT_STREQ("", constructed);
  EXPECT_TRUE(constructed.IsEmpty());
  ZELUnicodeString assigned("not empty");
  assigned = static_cast<const char*>(nullptr);
  EXPECT_STREQ("", assigned.ConvertToChar());
  EXPECT_TRUE(assigned == static_cast<const char*>(nullptr));
  ZELUnicodeString byDefault;
  EXPECT_STREQ("", byDefault);
}

TEST(ZELUnicodeStringTest, AssignmentFromItsOwnText) {
  ZELUnicodeString text("abcdef");
  text = static_cast<const char*>(text);
  EXPECT_STREQ("abcdef", text);
  text = static_cast<const char*>(text) + 2;  // the tail of its own buffer
  EXPECT_STREQ("cdef", text);
  ZELUnicodeString& alias = text;
  text = alias;
  EXPECT_STREQ("cdef", text);
  text = std::move(alias);
  EXPECT_STREQ("cdef", text);
}

TEST(ZELUnicodeStringTest, CopiesAndMovesCarryTheText) {
  ZELUnicodeString original("caf\xC3\xA9");
  ZELUnicodeString copy(original);
  original = "changed";
  EXPECT_STREQ("caf\xC3\xA9", copy);  // the copy owns its own text
  ZELUnicodeString moved(std::move(copy));
  EXPECT_STREQ("caf\xC3\xA9", moved);
  ZELUnicodeString target("old");
  target = std::move(moved);
  EXPECT_STREQ("caf\xC3\xA9", target);
  EXPECT_EQ(static_cast<const char*>(target), target.ConvertToChar());
}

TEST(ZELUnicodeStringTest, ComparisonsCompareTheBytes) {
  ZELUnicodeString a("abc");
  ZELUnicodeString same("abc");
  ZELUnicodeString other("abd");
  ZELUnicodeString prefix("ab");
  EXPECT_TRUE(a == same);
  EXPECT_FALSE(a != same);
  EXPECT_FALSE(a == other);
  EXPECT_TRUE(a != other);
  EXPECT_FALSE(a == prefix);
  EXPECT_TRUE(a == "abc");
  EXPECT_FALSE(a == "abcd");
  EXPECT_FALSE(a == "ABC");
}

TEST(ZELUnicodeStringTest, FailedAllocationYieldsNull) {
  zel::testing::FailAllocation(1);
  ZELUnicodeString* failed = new ZELUnicodeString("text");
  EXPECT_EQ(nullptr, failed);
  ZELUnicodeString* next = new ZELUnicodeString("text");
  ASSERT_NE(nullptr, next);
  EXPECT_STREQ("text", *next);
  delete next;
  zel::testing::FailAllocation(0);
}

}  // namespace
