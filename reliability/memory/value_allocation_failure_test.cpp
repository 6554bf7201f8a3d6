// The public value and text calls with each of their allocations failing in turn: no exception
// leaves them (they are noexcept: one would end the program), the status is 0 or 5, and a call
// that gives 5 leaves its value, or the text it fills, as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZELSettingStatus.h"
#include "ZELSettingText.h"
#include "ZELSettingValue.h"
#include "ZELUnicodeString.h"
#include "allocation_failure_support.h"

namespace zel::memory_test {
namespace {

// Long enough that every text and list takes blocks of its own.
const char* const kList = "string \"a first string longer than sixteen bytes\" \"x\\ty\" \"\" \"caf\xc3\xa9\"";

std::string TextOf(const ZELSettingValue& value) {
  ZELUnicodeString text;
  EXPECT_EQ(0, value.Format(text));
  return text.ConvertToChar();
}

struct Call {
  const char* what;
  // Runs the call on value (which holds "int 7" before it) and text (which holds "before"); its status.
  std::function<long(ZELSettingValue& value, ZELUnicodeString& text)> run;
  std::string value;  // what value holds after the call succeeded
  std::string text;   // what text holds after it
};

std::vector<Call> Calls() {
  static const ZELSettingValue* list = [] {
    auto* made = new ZELSettingValue;
    EXPECT_EQ(0, made->Parse(kList));
    return made;
  }();
  return {
      {"parse", [](ZELSettingValue& v, ZELUnicodeString&) { return v.Parse(kList); }, kList, "before"},
      {"parse a bad text with its reason",
       [](ZELSettingValue& v, ZELUnicodeString& t) {
         long status = v.Parse("string \"a first string longer than sixteen bytes\" unquoted", &t);
         return status == ZELSettingStatus_BadArgument ? 0 : status == 0 ? -1 : status;
       },
       "int 7", "expected a string in double quotes, found 'unquoted'"},
      {"format", [](ZELSettingValue&, ZELUnicodeString& t) { return list->Format(t); }, "int 7", kList},
      {"format each value", [](ZELSettingValue&, ZELUnicodeString& t) { return list->FormatValues(&t, 1); }, "int 7",
       "\"a first string longer than sixteen bytes\""},
      {"copy", [](ZELSettingValue& v, ZELUnicodeString&) { return v.Assign(*list); }, kList, "before"},
      {"set strings",
       [](ZELSettingValue& v, ZELUnicodeString&) {
         static const char* const strings[] = {"a first string longer than sixteen bytes", "x\ty", "", "caf\xc3\xa9"};
         return v.Set(strings, 4);
       },
       kList, "before"},
      {"set numbers",
       [](ZELSettingValue& v, ZELUnicodeString&) {
         const double numbers[] = {0.5, 1, 2};
         return v.Set(numbers, 3);
       },
       "double 0.5 1 2", "before"},
      {"printable",
       [](ZELSettingValue&, ZELUnicodeString& t) {
         return ZELSettingText::Printable("a key longer than sixteen bytes\n", t);
       },
       "int 7", "a key longer than sixteen bytes\\x0a"},
  };
}

class ValueOutOfMemory : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ValueOutOfMemory, AStatusAndNothingChanged) {
  const Call call = Calls()[GetParam()];
  SCOPED_TRACE(call.what);
  int refused = 0;  // every call needs memory: some allocation of it fails
  for (int nth = 1;; ++nth) {
    ASSERT_LT(nth, kMaxAllocations);
    ZELSettingValue value;
    const int seven = 7;
    ASSERT_EQ(0, value.Set(&seven, 1));
    ZELUnicodeString text("before");
    long status = -1;
    Attempt attempt = WithFailingAllocation(nth, [&] { status = call.run(value, text); });
    ASSERT_FALSE(attempt.threw);
    if (status == ZELSettingStatus_NoMemory) {
      EXPECT_TRUE(attempt.failed) << "status 5 without a failed allocation, at allocation " << nth;
      EXPECT_EQ("int 7", TextOf(value)) << "after allocation " << nth << " failed";
      EXPECT_STREQ("before", text.ConvertToChar()) << "after allocation " << nth << " failed";
      ++refused;
      continue;
    }
    ASSERT_EQ(0, status) << "at allocation " << nth;
    EXPECT_EQ(call.value, TextOf(value));
    EXPECT_EQ(call.text, text.ConvertToChar());
    if (!attempt.failed) break;  // the call made fewer allocations than nth
  }
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, ValueOutOfMemory, ::testing::Range<std::size_t>(0, Calls().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& test) {
                           return TestNameOf(Calls()[test.param].what);
                         });

}  // namespace
}  // namespace zel::memory_test
