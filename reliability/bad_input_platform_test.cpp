// Bad input to the rest of the platform's public interface: strings, environment lookup and the
// switches' fresh lookup, settings files for tools, int lists and the diagnostic sink.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZELGetEnvValue.h"
#include "ZELRawCollint.h"
#include "ZELSettingDiagnostics.h"
#include "ZELSettingFile.h"
#include "ZELSrmEnvValueManager.h"
#include "ZELUnicodeString.h"
#include "bad_input_table.h"
#include "zel_test_support.h"

namespace zel::reliability {
namespace {

using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;

// Zero is success and any other status, positive or negative, is a refusal.
std::string Status(long status) { return status == 0 ? "accepted" : "refused"; }

TEST(BadInput, StringsAndEnvironment) {
  zel::test::ScopedEnv defined("ZEL_BAD_INPUT_DEFINED", "");
  std::vector<BadInput> table = {
      {"ZELUnicodeString(null), = null", "empty text", nullptr,
       [] {
         ZELUnicodeString a(nullptr), b("x");
         // The cast gives the null the type const char*, so the assignment from C text is the one
         // tested. b starts as "x", so an assignment that did nothing would show.
         b = static_cast<const char*>(nullptr);
         return a.IsEmpty() && b.IsEmpty() && a.GetLengthInByte() == 0 ? "empty text" : "other text";
       }},
      {"ZELUnicodeString of every byte 1..255", "kept byte for byte", nullptr,
       [] {
         std::string all;
         // The count starts at 1 because a zero byte would end the C string early. The bytes from
         // 128 up do not form valid UTF-8 in this order, so the string has to keep them without
         // interpreting them.
         for (int c = 1; c <= 255; ++c) all += static_cast<char>(c);
         ZELUnicodeString s(all.c_str());
         ZELUnicodeString copy(s);  // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
         return all == copy.ConvertToChar() && copy.GetLengthInByte() == 255 ? "kept byte for byte" : "changed";
       }},
      {"ZELGetEnvValue(null / \"\" / \"A=B\", &value)", "undefined, value null", nullptr,
       [] {
         char* v = reinterpret_cast<char*>(1);
         bool all = true;
         // The cast gives the list one element type; a bare nullptr beside the literals would not
         // compile. "ZEL_BAD_INPUT_DEFINED=" is a defined name plus the equals sign, which a plain
         // prefix match on the environment's "name=value" text would wrongly find.
         for (const char* name : {static_cast<const char*>(nullptr), "", "ZEL_BAD_INPUT_DEFINED=", "PATH=x"}) {
           // The pointer is set to a non-null marker again before each call, so a null left by the
           // previous name cannot pass for an answer.
           v = reinterpret_cast<char*>(1);
           all = all && ZELGetEnvValue(name, &v) == ZEL_ENV_UNDEFINED && v == nullptr;
         }
         return all ? "undefined, value null" : "defined";
       }},
      {"ZELGetEnvValue(defined name, null value)", "defined", nullptr,
       [] { return ZELGetEnvValue("ZEL_BAD_INPUT_DEFINED", nullptr) == ZEL_ENV_DEFINED ? "defined" : "undefined"; }},
      {"ReadEnvValue(\"\" / \"A=B\" / name with a control byte)", "0", nullptr,
       [] {
         short a = ZELSrmEnvValueManager::ReadEnvValue(ZELUnicodeString(""));
         short b = ZELSrmEnvValueManager::ReadEnvValue(ZELUnicodeString("ZEL_BAD_INPUT_DEFINED="));
         short c = ZELSrmEnvValueManager::ReadEnvValue(ZELUnicodeString("ZEL_BAD\x01"));
         // The shorts are added as int, so the text is "0" when the three lookups each give 0.
         return std::to_string(a + b + c);
       }},
      {"ZELRawCollint: [0], [-1], [INT_MAX], Locate from INT_MIN, remove absent", "0 everywhere", nullptr,
       [] {
         ZELRawCollint list(-5);
         list.Append(4);
         // Positions count from 1 in this list: Locate below finds the single value 4 at position
         // 1. Index 0 is therefore out of range like -1 and INT_MAX, and must give 0 rather than
         // the 4.
         int sum = list[0] + list[-1] + list[INT_MAX] + list.RemoveValue(99);
         // A start far below the list still finds the value at position 1. A start beyond the end
         // gives 0, which means not found.
         bool located = list.Locate(4, INT_MIN) == 1 && list.Locate(4, INT_MAX) == 0;
         return sum == 0 && located ? "0 everywhere" : "other answers";
       }},
      {"ZELReportDiagnostic(null), default handler restored", "no crash", nullptr,
       [] {
         zel::test::DiagnosticCapture capture;
         ZELReportDiagnostic(nullptr);
         // A null message reaches the handler as "" or not at all; neither may crash.
         return capture.messages().size() <= 1 ? "no crash" : "repeated";
       }},
  };
  RunTable("strings, environment, lists, diagnostics", table);
}

// An admin file for the rows to edit: fresh() writes it anew, unchanged() tells whether a row
// left it byte for byte.
struct AdminFile {
  static inline const std::string original = "# site\nK = int 1\n";
  TempDir dir;
  // The initialiser uses dir, so dir has to stay declared above path.
  std::string path = dir / "Velmora.settings";
  void fresh() const { WriteFile(path, original); }
  // The whole text is compared, so a lost "# site" comment counts as a change just as a new value
  // of K does.
  std::string unchanged() const { return ReadFile(path) == original ? "file unchanged" : "file changed"; }
};

TEST(BadInput, SettingsFilesForTools) {
  // Static storage lets the rows with an empty capture list use file, dir and admin. The one file
  // is shared, so a row that checks it calls fresh() first and does not depend on the row before
  // it.
  static AdminFile file;
  static TempDir& dir = file.dir;
  static const std::string& admin = file.path;
  // fresh and unchanged are ordinary locals, unlike the statics above, so the rows that call them
  // capture by copy with [=].
  auto fresh = [] { file.fresh(); };
  auto unchanged = [] { return file.unchanged(); };
  std::vector<BadInput> table = {
      {"Parse(null path)", "refused, with a reason", nullptr,
       [] {
         ZELUnicodeString error;
         long status = ZELSettingFile::Parse(nullptr, 1, nullptr, nullptr, nullptr, error);
         return Status(status) + (error.IsEmpty() ? ", no reason" : ", with a reason");
       }},
      {"Parse(a folder / a missing file)", "refused", nullptr,
       [] {
         ZELUnicodeString error;
         long a = ZELSettingFile::Parse(dir.path().c_str(), 1, nullptr, nullptr, nullptr, error);
         long b = ZELSettingFile::Parse((dir / "missing").c_str(), 1, nullptr, nullptr, nullptr, error);
         return std::string(a && b ? "refused" : "accepted");
       }},
      {"FormatValue(null type / null words / count -1 / null word)", "refused", nullptr,
       [] {
         ZELUnicodeString text, error;
         // Each of the four calls below has one bad argument. With count 2 the first word is a
         // good "1", so the refusal has to come from the null in the second slot.
         const char* words[] = {"1", nullptr};
         long a = ZELSettingFile::FormatValue(nullptr, words, 1, text, error);
         long b = ZELSettingFile::FormatValue("int", nullptr, 1, text, error);
         long c = ZELSettingFile::FormatValue("int", words, -1, text, error);
         long d = ZELSettingFile::FormatValue("int", words, 2, text, error);
         return std::string(a && b && c && d ? "refused" : "accepted");
       }},
      {"FormatValue(\"int\", \"1 locked\" / \"nan\" / \"99999999999\")", "refused", nullptr,
       [] {
         ZELUnicodeString text, error;
         bool all = true;
         // "1 locked" would slip a lock word into the entry, "1\n2" would break its line, and
         // 99999999999 is beyond INT_MAX, 2147483647.
         for (const char* word : {"1 locked", "nan", "99999999999", "", "1\n2"})
           all = all && ZELSettingFile::FormatValue("int", &word, 1, text, error) != 0;
         return std::string(all ? "refused" : "accepted");
       }},
      {"FormatValue(\"string\", every byte 1..255)", "accepted, reads back the same bytes", nullptr,
       [] {
         std::string all;
         for (int c = 1; c <= 255; ++c) all += static_cast<char>(c);
         const char* word = all.c_str();
         ZELUnicodeString text, error;
         long status = ZELSettingFile::FormatValue("string", &word, 1, text, error);
         std::string strings = dir / "strings.settings";
         // The text becomes one line of a separate file, so the newline byte within the string has
         // to be escaped by FormatValue; a raw one would cut the entry in two.
         WriteFile(strings, "S = " + std::string(text.ConvertToChar()) + "\n");
         std::string read;
         // The visitor has no captures, so the address of read travels through the context
         // pointer. What it receives is compared with the formatted text, not with the raw bytes.
         // If the visitor is not called, read stays empty and the row fails.
         ZELSettingFile::Parse(
             strings.c_str(), 0,
             [](const char*, const char* value, int, int, void* c) { *static_cast<std::string*>(c) = value; }, nullptr,
             &read, error);
         return Status(status) +
                (read == text.ConvertToChar() ? ", reads back the same bytes" : ", reads back other bytes");
       }},
      {"EditAdminEntry(value text \"double x\" / \"\" / an open string)", "refused, file unchanged", nullptr,
       [=] {
         fresh();
         ZELUnicodeString error;
         bool all = true;
         // The three texts fail in different ways: a word that is no number, no text at all, and a
         // string whose closing quote is absent.
         for (const char* text : {"double x", "", "string \"open"})
           all = all && ZELSettingFile::EditAdminEntry(admin.c_str(), "K", text, 0, error) != 0;
         return std::string(all ? "refused, " : "accepted, ") + unchanged();
       }},
      {"EditAdminEntry(null path / null key / key \"../x\")", "refused, file unchanged", nullptr,
       [=] {
         fresh();
         ZELUnicodeString error;
         // Each call has one bad argument and is otherwise a valid edit to "int 2", so an edit
         // that got through to the admin file would show in the comparison.
         long a = ZELSettingFile::EditAdminEntry(nullptr, "K", "int 2", 0, error);
         long b = ZELSettingFile::EditAdminEntry(admin.c_str(), nullptr, "int 2", 0, error);
         long c = ZELSettingFile::EditAdminEntry(admin.c_str(), "../x", "int 2", 0, error);
         return std::string(a && b && c ? "refused, " : "accepted, ") + unchanged();
       }},
      {"EditAdminEntry(value text \"int 1 locked\", locked 0)", "refused, file unchanged", nullptr,
       [=] {
         fresh();
         ZELUnicodeString error;
         // The lock is an argument of its own, here 0. A lock word accepted inside the value text
         // would contradict it and lock the entry.
         long status = ZELSettingFile::EditAdminEntry(admin.c_str(), "K", "int 1 locked", 0, error);
         return Status(status) + ", " + unchanged();
       }},
      {"EditAdminEntry(value text holding a newline and a second entry)", "refused, file unchanged", nullptr,
       [=] {
         fresh();
         ZELUnicodeString error;
         // Written as given, this text would change K and also add a locked entry named Other, so
         // one edit would make two entries.
         long status = ZELSettingFile::EditAdminEntry(admin.c_str(), "K", "int 2\nOther = int 3 locked", 0, error);
         return Status(status) + ", " + unchanged();
       }},
      {"UnlockAdminEntry(key the file does not hold)", "refused, file unchanged", nullptr,
       [=] {
         // The fresh file holds the single key K, so there is no entry here that could be
         // unlocked.
         fresh();
         ZELUnicodeString error;
         return Status(ZELSettingFile::UnlockAdminEntry(admin.c_str(), "Absent", error)) + ", " + unchanged();
       }},
  };
  RunTable("settings files for tools", table);
}

}  // namespace
}  // namespace zel::reliability
