// A value is stored only if it can be read back: its line in the user file (key, type and values
// with their escapes) must fit within the longest line the reader takes, 16 MiB with the
// newline. A longer one is refused at the write, with a status and a message naming the key,
// and nothing changes; the longest one that fits is saved and read back exactly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZELSettingBatch.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::TempDir;
using Repo = std::unique_ptr<ZELSettingRepository>;

constexpr std::size_t kLineLimit = std::size_t{16} << 20;  // newline included
constexpr long kTooLong = 6;

class LineLimit : public ::testing::Test {
 protected:
  Repo Open() { return Repo(zel::testing::OpenIsolatedRepository("Velmora", dir.path().c_str(), "")); }
  TempDir dir;
  DiagnosticCapture diagnostics;
};

long WriteString(ZELSettingRepository& r, const std::string& text) {
  ZELUnicodeString value(text.c_str());
  const ZELUnicodeString* values[] = {&value};
  return r.WriteSetting("Big", values, 1);
}

std::string ReadString(ZELSettingRepository& r) {
  ZELUnicodeString value;
  ZELUnicodeString* values[] = {&value};
  return r.ReadSetting("Big", values, 1) == 0 ? std::string(value.ConvertToChar()) : "(none)";
}

template <class T>
long WriteList(ZELSettingRepository& r, const std::vector<T>& values) {
  return r.WriteSetting("Big", values.data(), static_cast<long>(values.size()));
}

int ReadFirst(ZELSettingRepository& r) {
  int value = -1;
  r.ReadSetting("Big", &value, 1);
  return value;
}

struct TooLong {
  const char* what;
  std::function<long(ZELSettingRepository&)> write;
};

TEST_F(LineLimit, AValueWhoseLineWouldBeTooLongIsRefusedAndChangesNothing) {
  const TooLong cases[] = {
      {"a 17 MiB string", [](ZELSettingRepository& r) { return WriteString(r, std::string(17 << 20, 'x')); }},
      {"5 MiB of control bytes, each written as \\xHH",
       [](ZELSettingRepository& r) { return WriteString(r, std::string(5 << 20, '\x01')); }},
      {"3,000,000 ints", [](ZELSettingRepository& r) { return WriteList(r, std::vector<int>(3000000, 1234567)); }},
      {"3,000,000 shorts",
       [](ZELSettingRepository& r) { return WriteList(r, std::vector<short>(3000000, short{-12345})); }},
      {"1,000,000 doubles",
       [](ZELSettingRepository& r) { return WriteList(r, std::vector<double>(1000000, 1.0 / 3)); }},
      {"100,000 strings of 200 bytes",
       [](ZELSettingRepository& r) {
         ZELUnicodeString text(std::string(200, 's').c_str());
         std::vector<const ZELUnicodeString*> values(100000, &text);
         return r.WriteSetting("Big", values.data(), static_cast<long>(values.size()));
       }},
      {"a batch that holds a 17 MiB string beside a small write: refused whole",
       [](ZELSettingRepository& r) {
         ZELUnicodeString text(std::string(17 << 20, 'x').c_str());
         const ZELUnicodeString* values[] = {&text};
         int size = 1;
         ZELSettingBatch batch;
         batch.Add("BigSize", &size, 1);
         batch.Add("Big", values, 1);
         long status = r.WriteSettings(batch);
         int stored = -1;
         EXPECT_NE(0, r.ReadSetting("BigSize", &stored, 1)) << "nothing of the batch is stored";
         return status;
       }},
  };
  for (const TooLong& c : cases) {
    SCOPED_TRACE(c.what);
    Repo r = Open();
    int one = 1;
    ASSERT_EQ(0, r->WriteSetting("Big", &one, 1));
    ASSERT_EQ(0, r->SaveRepository());
    diagnostics.Clear();
    EXPECT_EQ(kTooLong, c.write(*r));
    EXPECT_EQ(1, ReadFirst(*r)) << "the value stored before stays";
    EXPECT_EQ(0, r->HasUnsavedChanges());
    ASSERT_EQ(1u, diagnostics.messages().size());
    EXPECT_TRUE(diagnostics.Contains("cannot write the setting Big: ")) << diagnostics.messages()[0];
    EXPECT_TRUE(diagnostics.Contains("longer than the 16 MiB")) << diagnostics.messages()[0];
    ASSERT_EQ(0, r->SaveRepository());
    EXPECT_EQ(1, ReadFirst(*Open()));
  }
}

// The longest line that fits, in plain bytes, in escaped bytes and in numbers: stored, saved and
// read back by another repository; one byte more is refused.
TEST_F(LineLimit, TheLongestLineThatFitsReadsBackAndOneByteMoreIsRefused) {
  // "Big = string \"" and "\"\n" around the string's text.
  const std::size_t stringText = kLineLimit - 16;
  const std::string plain(stringText, 'p');
  std::string escaped(stringText / 4, '\x01');  // \x01: four bytes each
  escaped.append(stringText % 4, 'p');
  for (const std::string& text : {plain, escaped}) {
    SCOPED_TRACE(text.substr(0, 1) == "p" ? "plain" : "escaped");
    {
      Repo r = Open();
      ASSERT_EQ(0, WriteString(*r, text));
      ASSERT_EQ(0, r->SaveRepository());
    }
    {
      Repo r = Open();
      EXPECT_TRUE(ReadString(*r) == text) << "read back " << ReadString(*r).size() << " bytes of " << text.size();
      EXPECT_EQ(kTooLong, WriteString(*r, text + "p"));
      EXPECT_TRUE(ReadString(*r) == text);
    }
  }
  // "Big = int" and "\n" around " 1000000" (8 bytes) 2,097,150 times and " 10000" (6 bytes).
  std::vector<int> numbers(2097151, 1000000);
  numbers.back() = 10000;
  {
    Repo r = Open();
    ASSERT_EQ(0, WriteList(*r, numbers));
    ASSERT_EQ(0, r->SaveRepository());
  }
  Repo r = Open();
  std::vector<int> back(numbers.size() + 1, -1);
  ASSERT_EQ(0, r->ReadSetting("Big", back.data(), static_cast<long>(back.size())));
  EXPECT_EQ(-1, back.back());
  back.pop_back();
  EXPECT_TRUE(back == numbers);
  numbers.back() = 100000;
  EXPECT_EQ(kTooLong, WriteList(*r, numbers));
  EXPECT_EQ(1000000, ReadFirst(*r));
}

}  // namespace
