// One settings file on its own: parsing it line by line, turning typed words into value text,
// and editing an admin file in place (comments, order and mode kept, links refused).
#include "ZELSettingFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZELUnicodeString.h"
#include "zel_test_support.h"

namespace {

using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;

// The visitors are plain function pointers, so what they see travels through context, which must
// point to a vector of strings. SeeBadLine appends to the same vector, and so a test can check the
// order of good and bad lines together.
void SeeEntry(const char* key, const char* text, int locked, int line, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(line) + " entry " + key + "=" + text +
                                                             (locked ? " (locked)" : ""));
}

void SeeBadLine(int line, const char* reason, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(line) + " bad: " + reason);
}

// Everything Parse reports, in order: "3 entry K=int 1" or "4 bad: reason".
std::vector<std::string> ParseAll(const std::string& path, int adminFile, long* status = nullptr) {
  std::vector<std::string> seen;
  ZELUnicodeString error;
  long result = ZELSettingFile::Parse(path.c_str(), adminFile, &SeeEntry, &SeeBadLine, &seen, error);
  if (status) *status = result;
  // The reason goes last in the list, so a read that failed before any line was visited gives one
  // element, "error: " and the reason, and a caller that passes no status still sees the failure.
  if (result != 0) seen.push_back(std::string("error: ") + error.ConvertToChar());
  return seen;
}

// The same for text in memory.
std::vector<std::string> ParseAllText(const std::string& text, int adminFile) {
  std::vector<std::string> seen;
  ZELUnicodeString error;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
  // after a failure the lines seen so far still come back for the caller to compare.
  EXPECT_EQ(0, ZELSettingFile::ParseText(text.data(), static_cast<long>(text.size()), adminFile, &SeeEntry, &SeeBadLine,
                                         &seen, error))
      << error.ConvertToChar();
  return seen;
}

TEST(SettingFileParse, VisitsEntriesAndBadLinesInFileOrder) {
  TempDir dir;
  WriteFile(dir / "f",
            "# zel-settings 1\nA = int 0x10\nB = string \"x y\" \"\\n\"\nC = float 1\n\nD = double 1e-3 locked\n");
  EXPECT_EQ((std::vector<std::string>{"2 entry A=int 16", "3 entry B=string \"x y\" \"\\n\"",
                                      "4 bad: unknown type 'float'", "6 entry D=double 0.001 (locked)"}),
            ParseAll(dir / "f", 1));
  // In a user's file, "locked" is a bad line like any other.
  std::vector<std::string> user = ParseAll(dir / "f", 0);
  ASSERT_EQ(4u, user.size());
  EXPECT_TRUE(user[3].starts_with("6 bad: ")) << user[3];
}

// Text read elsewhere (standard input) reads exactly as the same bytes in a file: every byte
// counts, NUL bytes and CR LF ends included, and no final newline is needed.
TEST(SettingFileParse, TextReadsAsTheSameFile) {
  TempDir dir;
  // The byte order mark stands in a literal of its own because a hexadecimal escape takes every
  // hex digit after it, and the A of the key is one. The text with a NUL byte needs its length
  // given, or the string would end at the NUL; 26 is one less than the 27 bytes written, so its
  // last line has no newline either.
  const std::string texts[] = {
      "# zel-settings 1\nA = int 0x10\nB = string \"x y\" \"\\n\"\nC = float 1\n\nD = double 1e-3 locked\n",
      "\xEF\xBB\xBF"
      "A = int 1\r\nB = string \"a\"\r\n\r\nC = int 99999999999999999999999\r\nD = int 2",
      std::string("A = string \"a\0b\"\nB = int 1\n", 26),
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    WriteFile(dir / "f", text);
    // Both modes are compared, since the locked line in the first text is an entry in one and a
    // bad line in the other. Only agreement is checked here; what the lines mean is the concern of
    // the test above.
    for (int admin : {0, 1}) EXPECT_EQ(ParseAll(dir / "f", admin), ParseAllText(text, admin));
  }
  // The 9 bytes are exactly "A = int 1", so the text ends before the newline and B is not part of
  // it.
  EXPECT_EQ((std::vector<std::string>{"1 entry A=int 1"}), ParseAllText(std::string("A = int 1\nB = int 2", 9), 0));
  ZELUnicodeString error;
  EXPECT_NE(0, ZELSettingFile::ParseText(nullptr, 1, 0, nullptr, nullptr, nullptr, error));
  EXPECT_FALSE(error.IsEmpty());
  // A negative length has to be refused before it is converted to an unsigned size, where -1 would
  // become the largest one.
  EXPECT_NE(0, ZELSettingFile::ParseText("A = int 1\n", -1, 0, nullptr, nullptr, nullptr, error));
  // A null text is fine when its length is 0: it reads as empty text, with nothing to visit.
  EXPECT_EQ(0, ZELSettingFile::ParseText(nullptr, 0, 0, nullptr, nullptr, nullptr, error));
}

TEST(SettingFileParse, AcceptsNullVisitors) {
  TempDir dir;
  // One good line and one bad line, so that each of the two null visitors is passed over once. The
  // bad line does not make the call fail: the status only says whether the file could be read.
  WriteFile(dir / "f", "A = int 1\nbad\n");
  ZELUnicodeString error;
  EXPECT_EQ(0, ZELSettingFile::Parse((dir / "f").c_str(), 0, nullptr, nullptr, nullptr, error));
}

TEST(SettingFileParse, FailsOnFilesItCannotRead) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  for (const std::string& path : {dir / "missing", dir / "folder"}) {
    long status = 0;
    std::vector<std::string> seen = ParseAll(path, 0, &status);
    EXPECT_NE(0, status) << path;
    // A single element means that no line was visited before the failure.
    ASSERT_EQ(1u, seen.size());
    EXPECT_NE("error: ", seen[0]) << path;  // a reason is given
  }
  ZELUnicodeString error;
  EXPECT_NE(0, ZELSettingFile::Parse(nullptr, 0, nullptr, nullptr, nullptr, error));
}

// One call of FormatValue. Exactly one of text and reason is set, and a null text is what marks a
// case as refused.
struct FormatCase {
  const char* type;
  std::vector<const char*> words;
  const char* text;    // the value text, or null when refused
  const char* reason;  // part of the reason when refused
};

TEST(SettingFileFormatValue, TypesTheWordsOrSaysWhyNot) {
  // FormatValue joins the words into a line and has the file parser judge it, so some words must
  // be caught before joining: "1 2" would otherwise pass as two doubles, and "" would vanish and
  // leave an int with no values. No words at all is allowed and gives the bare type. The short
  // cases stand at both ends of its range, and 0x100000000 is one more than 32 bits hold.
  const FormatCase table[] = {
      {"int", {"0x10", "-017", "+3", "08"}, "int 16 -17 3 8", nullptr},  // a leading zero is no octal
      {"short", {"-32768", "32767"}, "short -32768 32767", nullptr},
      {"double", {"1e-3", "-0", "inf", "0x1p1"}, "double 0.001 -0 inf 2", nullptr},
      {"string", {"a \"q\"", "", "back\\slash\nline"}, "string \"a \\\"q\\\"\" \"\" \"back\\\\slash\\nline\"", nullptr},
      {"string", {}, "string", nullptr},
      {"int", {"1.5"}, nullptr, "1.5"},
      {"int", {"0x100000000"}, nullptr, "0x100000000"},
      {"short", {"40000"}, nullptr, "out of range"},
      {"double", {"abc"}, nullptr, "abc"},
      {"double", {"1 2"}, nullptr, "1 2"},
      {"int", {""}, nullptr, "bad number"},
      {"float", {"1"}, nullptr, "unknown type 'float'"},
  };
  for (const FormatCase& c : table) {
    std::string words;
    for (const char* w : c.words) words += std::string(" [") + w + "]";
    SCOPED_TRACE(std::string(c.type) + words);
    ZELUnicodeString text, error;
    // For the case without words, data() may be null; the call takes that because it wants a words
    // pointer only when count is above 0.
    long status = ZELSettingFile::FormatValue(c.type, c.words.data(), static_cast<int>(c.words.size()), text, error);
    if (c.text) {
      EXPECT_EQ(0, status) << error.ConvertToChar();
      EXPECT_STREQ(c.text, text);
    } else {
      EXPECT_NE(0, status) << text.ConvertToChar();
      EXPECT_NE(std::string::npos, std::string(error.ConvertToChar()).find(c.reason)) << error.ConvertToChar();
    }
  }
}

TEST(SettingFileFormatValue, RefusesMissingArguments) {
  const char* one[] = {"1"};
  const char* missing[] = {nullptr};
  ZELUnicodeString text, error;
  EXPECT_NE(0, ZELSettingFile::FormatValue(nullptr, one, 1, text, error));
  EXPECT_NE(0, ZELSettingFile::FormatValue("int", one, -1, text, error));
  EXPECT_NE(0, ZELSettingFile::FormatValue("int", nullptr, 1, text, error));
  // The array itself is present here, so this null is found only when the loop reaches the word,
  // unlike the three calls above, which fail on their arguments at once.
  EXPECT_NE(0, ZELSettingFile::FormatValue("int", missing, 1, text, error));
}

// Each test gets its own fixture object, and with it a fresh folder in which the admin file does
// not exist until the test writes it or an edit creates it. The member error holds the reason of
// the last edit that failed.
class SettingFileEdit : public ::testing::Test {
 protected:
  // A string's value text that makes "A = TEXT\n" exactly the longest line a reader takes.
  static std::string LongestValueText() {
    // 16 MiB is 16777216 bytes. The key, the type, the quotes and the newline take 14 of them,
    // which leaves 16777202 for the x's. The sum holds only for the one-letter key A, unlocked, in
    // a file whose lines end without a carriage return.
    const std::size_t limit = std::size_t{16} << 20;
    return "string \"" + std::string(limit - std::strlen("A = string \"\"\n"), 'x') + "\"";
  }
  std::string Path() const { return dir / "Velmora.settings"; }
  // A null text removes the key. With locked left at 0 the edit drops a lock the key had; it does
  // not keep it.
  long Set(const char* key, const char* text, int locked = 0) {
    return ZELSettingFile::EditAdminEntry(Path().c_str(), key, text, locked, error);
  }
  TempDir dir;
  ZELUnicodeString error;
};

TEST_F(SettingFileEdit, ReplacesInPlaceAppendsNewKeysAndKeepsEverythingElse) {
  WriteFile(Path(), "# policy\n\nA = int 1\n  # indented note\nB = string \"b\" locked\nbroken line\n");
  ASSERT_EQ(0, Set("A", "double 2.5", 1)) << error.ConvertToChar();
  // B was locked, and setting it without asking for a lock unlocks it. The broken line names
  // neither A, B nor C, so it blocks none of these edits and stays as it is.
  ASSERT_EQ(0, Set("B", "string \"c\""));
  ASSERT_EQ(0, Set("C", "int"));
  EXPECT_EQ("# policy\n\nA = double 2.5 locked\n  # indented note\nB = string \"c\"\nbroken line\nC = int\n",
            ReadFile(Path()));
  // Unlocking writes the line anew from its parsed value, so the type and value stay and only the
  // word "locked" goes.
  ASSERT_EQ(0, ZELSettingFile::UnlockAdminEntry(Path().c_str(), "A", error));
  ASSERT_EQ(0, Set("B", nullptr));
  EXPECT_EQ("# policy\n\nA = double 2.5\n  # indented note\nbroken line\nC = int\n", ReadFile(Path()));
}

TEST_F(SettingFileEdit, RefusesWhatItCannotDoAndLeavesTheFile) {
  const std::string before = "# policy\nA = int 1\n";
  WriteFile(Path(), before);
  const std::string path = Path();
  // One value is too long by itself; the other fits exactly until " locked" adds 7 bytes. The
  // second case shows that the limit is checked on the whole line as it would be written, lock
  // included.
  const std::string tooLong = "string \"" + std::string(17 << 20, 'x') + "\"";
  const std::string longest = LongestValueText();  // "A = " and the newline make 16 MiB
  struct Refusal {
    const char* what;
    std::function<long(ZELUnicodeString&)> edit;
    std::vector<std::string> reason;  // what the reason names
  };
  // The two cases with "locked" in the value text fail in different ways. With a lock asked for,
  // the line would end in "locked locked". Without one, the line parses as a good locked entry,
  // and only comparing the parsed lock with the one asked for finds it out.
  const Refusal table[] = {
      {"remove a missing key",
       [&](ZELUnicodeString& e) { return ZELSettingFile::EditAdminEntry(path.c_str(), "Missing", nullptr, 0, e); },
       {"Missing", path}},
      {"unlock a missing key",
       [&](ZELUnicodeString& e) { return ZELSettingFile::UnlockAdminEntry(path.c_str(), "Missing", e); },
       {"Missing", path}},
      {"invalid key",
       [&](ZELUnicodeString& e) { return ZELSettingFile::EditAdminEntry(path.c_str(), "a key", "int 1", 0, e); },
       {"invalid key"}},
      {"bad value text",
       [&](ZELUnicodeString& e) { return ZELSettingFile::EditAdminEntry(path.c_str(), "A", "int x", 0, e); },
       {"'x'"}},
      {"a lock inside the value text",
       [&](ZELUnicodeString& e) { return ZELSettingFile::EditAdminEntry(path.c_str(), "A", "int 1 locked", 1, e); },
       {"locked"}},
      {"a lock smuggled in the value text of an unlocked entry",
       [&](ZELUnicodeString& e) { return ZELSettingFile::EditAdminEntry(path.c_str(), "A", "int 1 locked", 0, e); },
       {"locked"}},
      {"a line longer than a reader takes",
       [&](ZELUnicodeString& e) { return ZELSettingFile::EditAdminEntry(path.c_str(), "A", tooLong.c_str(), 0, e); },
       {"A", "16 MiB"}},
      {"a lock that makes the longest line too long",
       [&](ZELUnicodeString& e) { return ZELSettingFile::EditAdminEntry(path.c_str(), "A", longest.c_str(), 1, e); },
       {"A", "16 MiB"}},
  };
  for (const Refusal& r : table) {
    SCOPED_TRACE(r.what);
    // A new string for each case, so that a reason left by an earlier one cannot satisfy the
    // check.
    ZELUnicodeString reason;
    EXPECT_NE(0, r.edit(reason));
    for (const std::string& part : r.reason)
      EXPECT_NE(std::string::npos, std::string(reason.ConvertToChar()).find(part)) << reason.ConvertToChar();
    // Compared after every case, so an edit that reports a refusal but still writes is caught
    // under its own name.
    EXPECT_EQ(before, ReadFile(Path()));
  }
}

TEST_F(SettingFileEdit, WritesTheLongestLineAReaderTakes) {
  const std::string text = LongestValueText();
  ASSERT_EQ(0, Set("A", text.c_str())) << error.ConvertToChar();
  struct Seen {
    std::string text;
    int bad = 0;
  } seen;
  // The lambdas capture nothing, which lets them convert to the visitors' function pointers; the
  // results go through context instead.
  auto entry = [](const char*, const char* valueText, int, int, void* context) {
    static_cast<Seen*>(context)->text = valueText;
  };
  auto bad = [](int, const char*, void* context) { ++static_cast<Seen*>(context)->bad; };
  ASSERT_EQ(0, ZELSettingFile::Parse(Path().c_str(), 1, entry, bad, &seen, error));
  EXPECT_EQ(0, seen.bad);
  // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both 16 MiB strings when it
  // fails; the sizes are enough to go on.
  EXPECT_TRUE(seen.text == text) << seen.text.size() << " bytes read back of " << text.size();
}

TEST_F(SettingFileEdit, CreatesAMissingFileWithItsFolder) {
  // Neither a nor a/b exists, so more than one level of folders has to be made.
  const std::string path = dir / "a/b/Velmora.settings";
  ASSERT_EQ(0, ZELSettingFile::EditAdminEntry(path.c_str(), "K", "int 1", 1, error)) << error.ConvertToChar();
  EXPECT_EQ("K = int 1 locked\n", ReadFile(path));
}

// A link in place of the admin file or of its lock file is refused, never followed: the file
// it points to stays as it is, and no lock file appears beside it.
TEST_F(SettingFileEdit, RefusesALinkInPlaceOfTheFileOrItsLock) {
  const std::string target = dir / "elsewhere";
  WriteFile(target, "A = int 1\n");
  for (const std::string& link : {Path(), Path() + ".lock"}) {
    SCOPED_TRACE(link);
    // Removing a link removes the link and not its target, and a missing file is no error. The
    // first round leaves a link at Path(); if it stayed, the WriteFile below would write through
    // it into the target.
    std::filesystem::remove(Path());
    std::filesystem::remove(Path() + ".lock");
    // In the second round the admin file is an ordinary one, so only the link at the lock's name
    // can be the cause of the refusal.
    if (link != Path()) WriteFile(Path(), "A = int 1\n");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    EXPECT_NE(0, Set("A", "int 2"));
    EXPECT_NE(std::string::npos, std::string(error.ConvertToChar()).find("symbolic link")) << error.ConvertToChar();
    EXPECT_EQ("A = int 1\n", ReadFile(target));
    EXPECT_FALSE(std::filesystem::exists(target + ".lock"));
  }
}

TEST_F(SettingFileEdit, KeepsTheMode) {
  WriteFile(Path(), "A = int 1\n");
  // 0640 differs from the 0644 that a newly created admin file gets, so a replacement that took
  // the default mode would show. Setting it with chmod keeps the umask out of the test.
  ASSERT_EQ(0, chmod(Path().c_str(), 0640));
  ASSERT_EQ(0, Set("A", "int 2")) << error.ConvertToChar();
  EXPECT_EQ("A = int 2\n", ReadFile(Path()));
  struct stat info;
  ASSERT_EQ(0, stat(Path().c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 0777);
  // No temporary file is left behind: only the file and its lock's companion.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"Velmora.settings", "Velmora.settings.lock"}), names);
}

// An admin edit is no save of the user's file (which a save writes through its link, see
// settings_save_test.cpp): a link to a file not made yet is refused too, and makes nothing.
TEST_F(SettingFileEdit, RefusesALinkToAFileNotMadeYet) {
  // The target is relative, so it is looked up in the link's own folder: the file that must not
  // appear is real.settings beside the link.
  ASSERT_EQ(0, symlink("real.settings", Path().c_str()));
  EXPECT_NE(0, Set("A", "int 2"));
  EXPECT_NE(std::string::npos, std::string(error.ConvertToChar()).find("symbolic link")) << error.ConvertToChar();
  EXPECT_FALSE(std::filesystem::exists(dir / "real.settings"));
  struct stat link;
  // lstat looks at the link itself, where stat would follow it and fail on the missing target. The
  // link must still be there, not replaced by an ordinary file.
  ASSERT_EQ(0, lstat(Path().c_str(), &link));
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

}  // namespace
