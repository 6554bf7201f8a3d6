// What a settings file's text holds besides values, through the public interface: which keys are
// valid (as the reader takes them), how text is shown in a message, and the limits a reader
// keeps, which the file's own reader and writer follow.
#include "ZELSettingText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZELSettingFile.h"
#include "ZELSettingRepository.h"
#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"
#include "zel_test_support.h"

namespace {

// Whether the file's reader takes "KEY = int 1" as an entry.
bool ReaderTakes(const std::string& key) {
  const std::string line = key + " = int 1\n";
  int entries = 0;
  ZELUnicodeString error;
  EXPECT_EQ(0, ZELSettingFile::ParseText(
                   line.data(), static_cast<long>(line.size()), 0,
                   [](const char*, const char*, int, int, void* context) { ++*static_cast<int*>(context); }, nullptr,
                   &entries, error));
  return entries == 1;
}

TEST(SettingText, KeysAreValidExactlyWhereTheReaderTakesThem) {
  const std::string longest(static_cast<std::size_t>(ZELSettingText::kMaxKeyLength), 'k');
  const struct {
    std::string key;
    bool valid;
  } cases[] = {
      {"TMDeviation", true},  {"a.b-c_9", true},   {"0", true},           {longest, true},
      {longest + "k", false}, {"", false},         {"with blank", false}, {"caf\xc3\xa9", false},
      {"a/b", false},         {"tab\tkey", false}, {"#comment", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.valid ? 1 : 0, ZELSettingText::IsValidKey(c.key.c_str()));
    EXPECT_EQ(c.valid, ReaderTakes(c.key));
  }
  EXPECT_EQ(0, ZELSettingText::IsValidKey(nullptr));
}

TEST(SettingText, ShowsControlBytesEscapedAndEverythingElseAsItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain key", "plain key"},
      {"a\nb\tc\x1b\x7f", "a\\x0ab\\x09c\\x1b\\x7f"},
      {"caf\xc3\xa9 \"q\"", "caf\xc3\xa9 \"q\""},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) {
    ZELUnicodeString printable("left over");
    ASSERT_EQ(0, ZELSettingText::Printable(text.c_str(), printable));
    EXPECT_EQ(shown, printable.ConvertToChar());
  }
  ZELUnicodeString untouched("kept");
  EXPECT_EQ(ZELSettingStatus_BadArgument, ZELSettingText::Printable(nullptr, untouched));
  EXPECT_STREQ("kept", untouched.ConvertToChar());
}

TEST(SettingText, TheReaderKeepsTheStatedLimits) {
  // A file that starts with the header the library writes has no bad line for it.
  ZELUnicodeString error;
  std::vector<int> bad;
  const std::string header = ZELSettingText::kFileHeader;
  ASSERT_EQ(0,
            ZELSettingFile::ParseText(
                header.data(), static_cast<long>(header.size()), 0, nullptr,
                [](int line, const char*, void* context) { static_cast<std::vector<int>*>(context)->push_back(line); },
                &bad, error));
  EXPECT_TRUE(bad.empty());
  EXPECT_EQ('\n', header.back());
  // A value whose line is kMaxLineBytes long (its newline included) is stored; one byte more is
  // refused, as no reader would take its line.
  zel::test::TempDir user, admin;
  zel::test::ScopedEnv userPath("ZEL_USER_SETTINGS_PATH", user.path());
  zel::test::ScopedEnv adminPath("ZEL_ADMIN_SETTINGS_PATH", admin.path());
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository("TextLimits", 0, ZELSettingRepository::UserAccess, nullptr);
  ASSERT_NE(nullptr, repository);
  const std::size_t around = std::string("K = string \"\"\n").size();
  for (std::size_t extra : {0u, 1u}) {
    ZELUnicodeString text(
        std::string(static_cast<std::size_t>(ZELSettingText::kMaxLineBytes) - around + extra, 'x').c_str());
    const ZELUnicodeString* values[] = {&text};
    EXPECT_EQ(extra == 0 ? ZELSettingStatus_Ok : ZELSettingStatus_TooLong, repository->WriteSetting("K", values, 1))
        << extra;
  }
}

}  // namespace
