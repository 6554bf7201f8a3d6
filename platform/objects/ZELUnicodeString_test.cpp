/*
 * Checks that texts keep their bytes through construction, assignment, copy and move, and that
 * lengths, comparisons and failed allocations behave as promised. The cases are chosen around the
 * 15 bytes a string holds itself, since shorter and longer texts take different paths. Tests that
 * arm allocation failures build their long sources first and switch the failures off before they
 * end, because that setting lives outside the strings.
 */
#include "ZELUnicodeString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "zel_test_seams.h"

namespace {

TEST(ZELUnicodeStringTest, KeepsEveryNonNulByteExactly) {
  std::string bytes;
  // Zero is left out because c_str() would end there. The counter is an int so that it can pass
  // 255 and stop the loop.
  for (int b = 1; b <= 255; ++b) bytes.push_back(static_cast<char>(b));
  ZELUnicodeString constructed(bytes.c_str());
  ZELUnicodeString assigned;
  assigned = bytes.c_str();
  ZELUnicodeString copied(constructed);
  for (const ZELUnicodeString* text : {&constructed, &assigned, &copied}) {
    // A wrong length ends the test here, before the next check reads 256 bytes: 255 of text and
    // the NUL.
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
    // A broken sequence counts byte by byte: E2 82 before "A" gives 3, so the letter is not
    // swallowed. C3 A9 80 gives 2, one full sequence and one stray byte.
    EXPECT_EQ(c.characters, text.GetLengthInChar()) << c.what;
    EXPECT_EQ(c.bytes == 0, text.IsEmpty() != 0) << c.what;
  }
}

TEST(ZELUnicodeStringTest, NullTextGivesTheEmptyString) {
  // Null is read as "" on construction, assignment and comparison alike.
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
  // A text in the string's own bytes and one in a block of its own.
  for (const std::string& whole : {std::string("abcdef"), "abcdef" + std::string(40, 'g')}) {
    SCOPED_TRACE(whole);
    const std::string tail = whole.substr(2);
    ZELUnicodeString text(whole.c_str());
    text = static_cast<const char*>(text);
    EXPECT_EQ(whole, std::string(text));
    // Source and target overlap here, and the tail fits the present capacity, so the bytes move
    // within the same buffer, whether inline or a block.
    text = static_cast<const char*>(text) + 2;  // the tail of its own buffer
    EXPECT_EQ(tail, std::string(text));
    ZELUnicodeString& alias = text;
    text = alias;
    EXPECT_EQ(tail, std::string(text));
    // Moving a string onto itself must leave the text alone; without the early return it would end
    // up empty.
    text = std::move(alias);
    EXPECT_EQ(tail, std::string(text));
  }
}

// Up to 15 bytes live in the string itself, longer texts in a block of their own: every way of
// moving text between strings must carry either kind into either kind.
TEST(ZELUnicodeStringTest, ShortAndLongTextsSurviveEveryCopyAndMove) {
  // 15 bytes is the longest text that stays inline and 16 the shortest that needs a block.
  const std::string texts[] = {"", "fifteen bytes!!", "sixteen bytes!!!", std::string(300, 'L')};
  for (const std::string& text : texts) {
    // Each text goes over each earlier one, 16 pairs in all. With 16 bytes over 300, copying
    // reuses the larger block while moving frees it and takes the source's.
    for (const std::string& before : texts) {
      SCOPED_TRACE(std::to_string(text.size()) + " bytes over " + std::to_string(before.size()));
      ZELUnicodeString original(text.c_str());
      ZELUnicodeString copied(original);
      ZELUnicodeString moved(std::move(copied));
      ZELUnicodeString copyAssigned(before.c_str());
      copyAssigned = original;
      ZELUnicodeString moveAssigned(before.c_str());
      moveAssigned = std::move(moved);
      ZELUnicodeString textAssigned(before.c_str());
      textAssigned = text.c_str();
      // The original is checked too, since being copied from must not change it. The strings that
      // were moved from are left out.
      for (const ZELUnicodeString* result : {&original, &copyAssigned, &moveAssigned, &textAssigned}) {
        EXPECT_EQ(text, std::string(*result));
        EXPECT_EQ(static_cast<int>(text.size()), result->GetLengthInByte());
        EXPECT_TRUE(*result == original);
      }
    }
  }
}

TEST(ZELUnicodeStringTest, ShortTextsNeedNoAllocation) {
  zel::testing::FailAllocation(1, 1000);  // every allocation fails
  ZELUnicodeString text("fifteen bytes!!");
  ZELUnicodeString copy(text);
  ZELUnicodeString other("abc");
  other = copy;
  // Changing the source after the assignment shows that the other string holds its own bytes.
  copy = "x";
  zel::testing::FailAllocation(0);
  EXPECT_STREQ("fifteen bytes!!", text);
  EXPECT_STREQ("fifteen bytes!!", other);
  EXPECT_STREQ("x", copy);
}

TEST(ZELUnicodeStringTest, ALongTextWithoutMemoryLeavesAnAssignedStringAsItWasAndACopyEmpty) {
  const std::string longText(100, 'L');
  // Built while memory is still available: its 100 bytes need a block, as does every attempt to
  // copy them below.
  const ZELUnicodeString source(longText.c_str());
  ZELUnicodeString assigned("old");
  zel::testing::FailAllocation(1);
  assigned = longText.c_str();
  EXPECT_STREQ("old", assigned);
  zel::testing::FailAllocation(1);
  assigned = source;
  EXPECT_STREQ("old", assigned);
  zel::testing::FailAllocation(1);
  // A new string has no earlier text to keep, so the same failure leaves it empty.
  ZELUnicodeString copy(source);  // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_STREQ("", copy);
  zel::testing::FailAllocation(0);
  // The same assignment now succeeds, so the failed attempts left the target usable.
  assigned = source;
  EXPECT_EQ(longText, std::string(assigned));
}

TEST(ZELUnicodeStringTest, CopiesAndMovesCarryTheText) {
  // Five bytes in four characters, short enough to stay inline, so the moves below copy bytes and
  // hand over no block.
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
  // A prefix differs in length alone, which settles the answer before any byte is compared.
  EXPECT_FALSE(a == prefix);
  EXPECT_TRUE(a == "abc");
  EXPECT_FALSE(a == "abcd");
  EXPECT_FALSE(a == "ABC");
}

TEST(ZELUnicodeStringTest, FailedAllocationYieldsNull) {
  zel::testing::FailAllocation(1);
  // The text fits inline, so the one allocation that fails is the object's own, and no constructor
  // runs on the null result.
  ZELUnicodeString* failed = new ZELUnicodeString("text");
  EXPECT_EQ(nullptr, failed);
  // The failure was used up by the first attempt, so this one gets its memory.
  ZELUnicodeString* next = new ZELUnicodeString("text");
  ASSERT_NE(nullptr, next);
  EXPECT_STREQ("text", *next);
  delete next;
  zel::testing::FailAllocation(0);
}

}  // namespace
