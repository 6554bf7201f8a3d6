// Bad input to the settings repository: null, negative and huge arguments, invalid keys and
// repository names, numbers without a value (NaN, infinities), strings of every byte, very
// large values and files, admin folders that are missing or cannot be read. Each gets a status
// or a message, never a crash, and nothing already stored is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "bad_input_table.h"
#include "fault_env.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace zel::reliability {
namespace {

using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;
using Repo = std::unique_ptr<ZELSettingRepository>;

// A repository on a fresh user folder, with one value already stored and saved, so that every
// row can show that the bad call lost nothing.
struct Bench {
  // user and adminPath are ready before the body runs, and Open() needs both. The saved value 42
  // gives later calls something to lose, in memory and in the file.
  explicit Bench(std::string admin = "") : adminPath(std::move(admin)) {
    repo = Open();
    int kept = 42;
    repo->WriteSetting("Kept", &kept, 1);
    repo->SaveRepository();
  }
  // Each call makes a separate repository on the same folders. One opened after a save reads the
  // file afresh, which is how the rows test what was really written.
  Repo Open() const {
    return Repo(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), adminPath.c_str()));
  }
  std::string File() const { return user / "Velmora.settings"; }
  // "nothing stored" when the bad call left the repository (and its file, once reopened) with
  // only the kept value.
  std::string Stored() const {
    std::vector<std::string> keys;
    // The visitor is a lambda without captures, so the vector reaches it through the context
    // pointer. Each key is copied into a std::string during the visit.
    repo->ListKeys([](const char* key, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(key); }, &keys);
    // kept starts at 0, so a read that fails is reported as a lost value and not mistaken for 42.
    int kept = 0;
    repo->ReadSetting("Kept", &kept, 1);
    if (kept != 42) return "the kept value lost";
    return keys == std::vector<std::string>{"Kept"} ? "nothing stored" : "stored";
  }
  // user stays declared before repo, so the folder is removed after the repository on it has been
  // destroyed.
  TempDir user;
  std::string adminPath;
  Repo repo;
};

// A key or name as the table shows it: control bytes escaped, long ones cut.
std::string Shown(const char* text) {
  std::string shown;
  // The bytes are taken as unsigned char. As signed values, those from 0x80 up would be negative
  // and would fall under the test for control bytes.
  for (unsigned char c : std::string(text)) {
    char escaped[8];
    // An escape such as \x0a takes four characters and the closing zero, so eight bytes are
    // enough.
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    shown += c < 0x20 || c == 0x7F ? std::string(escaped) : std::string(1, static_cast<char>(c));
  }
  // The limit applies to the escaped text, but the length shown is that of the original. A key of
  // 129 K's becomes twelve K's followed by "... (129 bytes)".
  if (shown.size() > 20) shown = shown.substr(0, 12) + "... (" + std::to_string(std::strlen(text)) + " bytes)";
  return shown;
}

std::string Status(long status) { return status == 0 ? "accepted" : "refused"; }

// Callers fill the array with the sentinel before a read that should be refused, so a single
// changed slot proves that the read wrote something.
std::string Untouched(const int* values, int n, int sentinel) {
  for (int i = 0; i < n; ++i)
    if (values[i] != sentinel) return "array written";
  return "array untouched";
}

template <class Write>
BadInput Refused(std::string input, const char* message, Write write) {
  // Builds a row whose outcome is fixed, so callers give just the call and its message. The body
  // holds its own copy of write and makes a new Bench when it runs, so one bad call cannot affect
  // the next row.
  return {std::move(input), "refused, nothing stored", message, [write] {
            Bench b;
            long status = write(*b.repo);
            return Status(status) + ", " + b.Stored();
          }};
}

TEST(BadInput, RepositoryArguments) {
  // These are static so that the lambdas without captures can use them.
  static int values[3] = {1, 2, 3};
  static ZELUnicodeString text("t");
  static const ZELUnicodeString* withNull[] = {&text, nullptr};
  // The casts on null choose the WriteSetting overload, since a bare null would fit several.
  // Counts such as 2^32 and LONG_MAX claim far more values than the arrays hold, so the count has
  // to be refused before the values are read. The shift 1L << 32 needs a 64-bit long.
  std::vector<BadInput> table = {
      Refused("WriteSetting(null key)", "invalid key",
              [](ZELSettingRepository& r) { return r.WriteSetting(nullptr, values, 1); }),
      Refused("WriteSetting(key, null int array, 3)", "no values given",
              [](ZELSettingRepository& r) { return r.WriteSetting("K", static_cast<const int*>(nullptr), 3); }),
      Refused("WriteSetting(key, null string array, 1)", "no values given",
              [](ZELSettingRepository& r) {
                return r.WriteSetting("K", static_cast<const ZELUnicodeString* const*>(nullptr), 1);
              }),
      Refused("WriteSetting(key, {string, null}, 2)", "string 1 is missing",
              [](ZELSettingRepository& r) { return r.WriteSetting("K", withNull, 2); }),
      Refused("WriteSetting(key, doubles, -1)", "negative count",
              [](ZELSettingRepository& r) { return r.WriteSetting("K", static_cast<const double*>(nullptr), -1); }),
      Refused("WriteSetting(key, ints, LONG_MIN)", "negative count",
              [](ZELSettingRepository& r) { return r.WriteSetting("K", values, LONG_MIN); }),
      Refused("WriteSetting(key, ints, 2^32) (more than a value can hold)", "cannot write the setting K",
              [](ZELSettingRepository& r) { return r.WriteSetting("K", values, 1L << 32); }),
      Refused(
          "WriteSetting(key, shorts, LONG_MAX)", "cannot write the setting K",
          [](ZELSettingRepository& r) { return r.WriteSetting("K", static_cast<const short*>(nullptr), LONG_MAX); }),
      {"WriteSetting(key, null array, 0)", "accepted, stored as an empty list", nullptr,
       [] {
         Bench b;
         long status = b.repo->WriteSetting("K", static_cast<const int*>(nullptr), 0);
         // The read of an empty list has to succeed and copy nothing, so the marker 7 must still
         // be there afterwards.
         int v = 7;
         long read = b.repo->ReadSetting("K", &v, 1);
         return Status(status) + (read == 0 && v == 7 ? ", stored as an empty list" : ", not stored");
       }},
      {"ReadSetting(null key / null array with count 2 / count -1)", "refused, array untouched", nullptr,
       [] {
         Bench b;
         int v[2] = {-9, -9};
         long a = b.repo->ReadSetting(nullptr, v, 1);
         // Here the key exists and the array is null, while the next call has a good array and a
         // bad count, so each refusal has a cause of its own.
         long c = b.repo->ReadSetting("Kept", static_cast<int*>(nullptr), 2);
         long d = b.repo->ReadSetting("Kept", v, -1);
         return std::string(a && c && d ? "refused" : "accepted") + ", " + Untouched(v, 2, -9);
       }},
      {"ReadSetting(key, 1 slot, count 2^31) of a 1-value key", "accepted, 1 value copied", nullptr,
       [] {
         Bench b;
         int v[2] = {-9, -9};
         // 2^31 is one more than INT_MAX, so a count narrowed to int would turn negative. The key
         // holds one value, so one slot is filled; v[1] is a guard that shows a copy going too
         // far.
         long status = b.repo->ReadSetting("Kept", v, 1L << 31);
         return Status(status) + (v[0] == 42 && v[1] == -9 ? ", 1 value copied" : ", other values copied");
       }},
      {"ReadSetting(null string entries)", "accepted, null entries skipped", nullptr,
       [] {
         Bench b;
         ZELUnicodeString a("a"), c("c");
         const ZELUnicodeString* in[] = {&a, &c};
         b.repo->WriteSetting("S", in, 2);
         ZELUnicodeString out("unchanged");
         // Slot 0 is null, so "a" has nowhere to go. Entries keep their positions: out has to
         // receive "c", the second string, and not the first one shifted along.
         ZELUnicodeString* slots[] = {nullptr, &out};
         long status = b.repo->ReadSetting("S", slots, 2);
         return Status(status) + (out == "c" ? ", null entries skipped" : ", wrong entry filled");
       }},
      {"GetInfo(null key / null record / invalid key)", "refused", nullptr,
       [] {
         Bench b;
         ZELSettingInfo info;
         long a = b.repo->GetInfo(nullptr, &info), c = b.repo->GetInfo("Kept", nullptr),
              d = b.repo->GetInfo("../x", &info);
         return std::string(a && c && d ? "refused" : "accepted");
       }},
      {"DescribeEntry(null key), ListKeys(null visitor), layer 99", "refused", nullptr,
       [] {
         Bench b;
         ZELUnicodeString described;
         long a = b.repo->DescribeEntry(nullptr, ZELSettingRepository::ZEL_CURRENT_VALUE, described);
         long c = b.repo->ListKeys(nullptr, nullptr);
         // 99 is no layer of the repository. As an index of an admin file, 99 and -7 must both
         // give a null path instead of reaching outside the list.
         long d = b.repo->DescribeEntry("Kept", 99, described);
         return std::string(a && c && d && !b.repo->GetAdminFilePath(99) && !b.repo->GetAdminFilePath(-7) ? "refused"
                                                                                                          : "accepted");
       }},
      {"SaveRepository(\"Other\")", "refused, file unchanged", "under another name",
       [] {
         Bench b;
         int v = 1;
         // K is left unsaved on purpose. If the save under the wrong name wrote the file anyway,
         // the new key would make it differ from the copy taken before.
         b.repo->WriteSetting("K", &v, 1);
         auto before = ReadFile(b.File());
         long status = b.repo->SaveRepository("Other");
         return Status(status) + (ReadFile(b.File()) == before ? ", file unchanged" : ", file changed");
       }},
  };
  RunTable("repository arguments", table);
}

TEST(BadInput, InvalidKeys) {
  static const std::string tooLong(129, 'K');
  // Besides path text, the list holds characters that mean something in the settings file: "="
  // parts key and value, "#" starts a comment, quotes enclose strings and a newline ends an entry.
  // A key with one of them could not be read back as the same key.
  const char* keys[] = {"",    " ",     "a b",      "../x", "x/y", "/etc/passwd", "K\t", "K\x01", "K\n",
                        "K\r", "K\x7f", "\xc3\xa9", "K=V",  "#K",  "\"K\"",       "K\\", "K;rm",  tooLong.c_str()};
  std::vector<BadInput> table;
  for (const char* key : keys) {
    // The lambda copies just the pointer. That is enough, because the literals and the static
    // tooLong outlive the table.
    table.push_back(
        {"write, read, GetInfo of key '" + Shown(key) + "'", "refused, nothing stored", "invalid key", [key] {
           Bench b;
           int v = 1, r = -9;
           ZELSettingInfo info;
           long w = b.repo->WriteSetting(key, &v, 1);
           long read = b.repo->ReadSetting(key, &r, 1);
           long i = b.repo->GetInfo(key, &info);
           // Opened without a save in between, so this shows whether a refused write reached the
           // file at once.
           Repo again = b.Open();
           std::string reopened = again->ReadSetting(key, &r, 1) != 0 ? "" : ", in the file";
           // r has been passed to two reads by now, from b and from the reopened repository, and
           // neither may have changed it from -9.
           return std::string(w && read && i && r == -9 ? "refused" : "accepted") + ", " + b.Stored() + reopened;
         }});
  }
  RunTable("invalid keys", table);
}

TEST(BadInput, RepositoryNames) {
  TempDir user;
  // GetRepository takes no folder, so the variables direct it to the same temporary folder that is
  // passed to OpenIsolatedRepository by hand. One look at that folder then covers both ways in.
  zel::test::ScopedEnv userPath("ZEL_USER_SETTINGS_PATH", user.path());
  zel::test::ScopedEnv adminPath("ZEL_ADMIN_SETTINGS_PATH", "");
  static const std::string tooLong(65, 'n');
  const char* names[] = {"",    "..",  ".",    "../Velmora", "a/b", "/etc/passwd", ".hidden",      "a\x01",
                         "a\n", "a b", "a\\b", "a:b",        "~",   "\xc3\xa9",    tooLong.c_str()};
  std::vector<BadInput> table;
  // A null name has a message of its own, so it gets a separate row outside the loop.
  table.push_back({"GetRepository(null)", "null", "no repository name given", [] {
                     return ZELSettingRepository::GetRepository(nullptr, 0, ZELSettingRepository::UserAccess, nullptr)
                                ? "a repository"
                                : "null";
                   }});
  for (const char* name : names) {
    table.push_back(
        {"GetRepository(\"" + Shown(name) + "\")", "null, no file made", "cannot open the settings repository",
         [name, &user] {
           auto* r = ZELSettingRepository::GetRepository(name, 0, ZELSettingRepository::UserAccess, nullptr);
           auto* isolated = zel::testing::OpenIsolatedRepository(name, user.path().c_str(), "");
           // The isolated repository belongs to the caller, and delete on null does nothing. The
           // pointer is used afterwards only to tell whether it was null.
           delete isolated;
           bool empty = std::filesystem::is_empty(user.path());
           return std::string(r || isolated ? "a repository" : "null") + (empty ? ", no file made" : ", a file made");
         }});
  }
  // The name is a valid one here, so the refusal has to come from the access type.
  table.push_back({"GetRepository(valid name, access type 7)", "null", "unknown access type", [] {
                     return ZELSettingRepository::GetRepository(
                                "Velmora", 0, static_cast<ZELSettingRepository::AccessType>(7), nullptr)
                                ? "a repository"
                                : "null";
                   }});
  RunTable("repository names", table);
}

// Makes a double with exactly these bits. memcpy is the well-defined way to do it; reading the
// integer through a double pointer would break the aliasing rules.
double FromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Writes, saves, reopens and reads back; "saved and reopened exactly" when every bit survived.
template <class T>
std::string RoundTrip(const std::vector<T>& values, const char* key = "V") {
  // Each way to fail returns a text of its own, so a failing row shows whether the write, the
  // save, the reopening or the comparison went wrong.
  Bench b;
  long status = b.repo->WriteSetting(key, values.data(), static_cast<long>(values.size()));
  if (status != 0) return "refused";
  if (b.repo->SaveRepository() != 0) return "stored, save failed";
  Repo again = b.Open();
  std::vector<T> back(values.size());
  if (again->ReadSetting(key, back.data(), static_cast<long>(back.size())) != 0) return "stored, lost at reopen";
  // The bytes are compared rather than the values: with == a NaN would differ from itself, and 0.0
  // would pass for -0.0.
  bool same = std::memcmp(back.data(), values.data(), values.size() * sizeof(T)) == 0;
  return same ? "saved and reopened exactly" : "saved, reopened changed";
}

std::string StringRoundTrip(const std::vector<std::string>& strings, bool fileIsAscii) {
  Bench b;
  std::vector<ZELUnicodeString> in;
  // pointers keeps addresses of elements while in is still growing. Without this reserve, a
  // reallocation would leave the earlier addresses dangling.
  in.reserve(strings.size());
  std::vector<const ZELUnicodeString*> pointers;
  for (const std::string& s : strings) {
    // The text is passed as a C string, so the inputs must not hold a zero byte, which would cut
    // them short.
    in.emplace_back(s.c_str());
    pointers.push_back(&in.back());
  }
  if (b.repo->WriteSetting("S", pointers.data(), static_cast<long>(pointers.size())) != 0) return "refused";
  if (b.repo->SaveRepository() != 0) return "stored, save failed";
  std::string verdict = "saved and reopened exactly";
  // The file may hold newlines and the bytes 0x20 to 0x7E. Anything else means that a byte of the
  // string was written raw instead of escaped. The finding becomes the verdict, but a failed read
  // or a changed string below still takes its place.
  if (fileIsAscii) {
    for (unsigned char c : ReadFile(b.File()).value_or(""))
      if ((c < 0x20 && c != '\n') || c >= 0x7F) verdict = "saved with raw control or non-ASCII bytes";
  }
  Repo again = b.Open();
  // out gets its full size at once, so the addresses collected in slots stay valid.
  std::vector<ZELUnicodeString> out(strings.size());
  std::vector<ZELUnicodeString*> slots;
  for (ZELUnicodeString& s : out) slots.push_back(&s);
  if (again->ReadSetting("S", slots.data(), static_cast<long>(slots.size())) != 0) return "stored, lost at reopen";
  for (std::size_t i = 0; i < strings.size(); ++i)
    if (strings[i] != out[i].ConvertToChar()) return "saved, reopened changed";
  return verdict;
}

TEST(BadInput, ExtremeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  std::string everyByte;
  for (int c = 1; c <= 255; ++c) everyByte += static_cast<char>(c);
  std::string mebibyte;
  // The bytes run through 1 to 255 and start again, so zero does not occur. The loop stops at 2^20
  // bytes, which is 1048576.
  for (std::size_t i = 0; mebibyte.size() < (1u << 20); ++i) mebibyte += static_cast<char>(1 + i % 255);
  std::vector<BadInput> table = {
      {"doubles NaN, -NaN, NaN with payload, inf, -inf, -0, subnormal, max", "saved and reopened exactly", nullptr,
       [=] {
         // The value built from bits has an exponent of all ones and just the lowest fraction bit
         // set, which makes it a signalling NaN. 5e-324 is the smallest subnormal double, so a
         // writer that rounds or flushes to zero would lose it.
         return RoundTrip(std::vector<double>{std::nan(""), -std::nan(""), FromBits(0x7FF0000000000001ull), inf, -inf,
                                              -0.0, 5e-324, std::numeric_limits<double>::max()});
       }},
      {"NaN and inf read as int", "refused, array untouched", nullptr,
       [=] {
         Bench b;
         // Neither value has an int counterpart, and a plain C++ cast of them is undefined, so the
         // read has to refuse them before converting.
         double d[] = {std::nan(""), inf};
         b.repo->WriteSetting("D", d, 2);
         int v[2] = {-9, -9};
         return Status(b.repo->ReadSetting("D", v, 1)) + ", " + Untouched(v, 2, -9) +
                (b.repo->ReadSetting("D", v + 1, 2) ? "" : " (second)");
       }},
      {"ints INT_MIN, INT_MAX; shorts SHRT_MIN, SHRT_MAX", "saved and reopened exactly", nullptr,
       [] {
         std::string a = RoundTrip(std::vector<int>{INT_MIN, INT_MAX, 0, -1});
         std::string s = RoundTrip(std::vector<short>{SHRT_MIN, SHRT_MAX});
         // Equal results are given once to fit the single expected text. When they differ, both
         // are shown, ints first.
         return a == s ? a : a + " / " + s;
       }},
      {"a string of every byte 1..255", "saved and reopened exactly", nullptr,
       [=] {
         // Index 127 holds byte 128, so the third string consists of the 128 bytes with the high
         // bit set. The empty string between the two long ones checks that an entry without text
         // keeps its place.
         return StringRoundTrip({everyByte, "", everyByte.substr(127)}, true);
       }},
      {"a 1 MiB string", "saved and reopened exactly", nullptr, [=] { return StringRoundTrip({mebibyte}, true); }},
      {"a 100,000-entry int list", "saved and reopened exactly", nullptr,
       [] {
         std::vector<int> list(100000);
         // The largest product is 99999 * 7919 = 791892081, which still fits in an int.
         for (int i = 0; i < 100000; ++i) list[static_cast<std::size_t>(i)] = i * 7919;
         return RoundTrip(list);
       }},
      {"a 100,000-entry string list", "saved and reopened exactly", nullptr,
       [] {
         std::vector<std::string> list;
         for (int i = 0; i < 100000; ++i) list.push_back("entry " + std::to_string(i));
         // Passing false leaves out the scan of the file's bytes; this row is about the number of
         // entries.
         return StringRoundTrip(list, false);
       }},
  };
  RunTable("extreme values", table);
}

TEST(BadInput, FiftyMegabyteSettingsFile) {
  // 200,000 keys of 250-byte strings: about 53 MB. It loads whole, a change saves, nothing is lost.
  constexpr int kKeys = 200000;
  auto keyOf = [](int i) { return "Key" + std::to_string(i); };
  // A value is its index followed by 240 copies of one letter: 27 gives "27" and 240 b's, since 27
  // % 26 is 1. The index makes each value different, so keys that swapped their values would be
  // noticed.
  auto valueOf = [](int i) { return std::to_string(i) + std::string(240, static_cast<char>('a' + i % 26)); };
  std::vector<BadInput> table = {
      {"a 53 MB user file of 200,000 keys", "loaded whole, a change saved, nothing lost", nullptr,
       [&] {
         Bench b;
         // The repository from Bench is closed before its file is replaced by hand, so it cannot
         // work on the file at the same time. The new text repeats the Kept entry that Bench had
         // saved.
         b.repo.reset();
         std::string text = "# zel-settings 1\nKept = int 42\n";
         for (int i = 0; i < kKeys; ++i) text += keyOf(i) + " = string \"" + valueOf(i) + "\"\n";
         WriteFile(b.File(), text);
         auto start = std::chrono::steady_clock::now();
         b.repo = b.Open();
         auto loaded = std::chrono::steady_clock::now();
         int v = 1;
         b.repo->WriteSetting("Changed", &v, 1);
         long saved = b.repo->SaveRepository();
         auto done = std::chrono::steady_clock::now();
         // The times are printed for information and not checked, so a slow machine does not fail
         // the row. The second one includes the WriteSetting call as well as the save.
         std::printf("    %.1f MB: loaded in %.2f s, saved in %.2f s\n", text.size() / 1e6,
                     std::chrono::duration<double>(loaded - start).count(),
                     std::chrono::duration<double>(done - loaded).count());
         if (saved != 0) return std::string("save failed");
         Repo again = b.Open();
         int missing = 0;
         for (int i = 0; i < kKeys; ++i) {
           ZELUnicodeString s;
           ZELUnicodeString* slot[] = {&s};
           // A key counts as missing when its read fails and also when its text is not the one
           // generated for that index.
           if (again->ReadSetting(keyOf(i).c_str(), slot, 1) != 0 || !(s == valueOf(i).c_str())) ++missing;
         }
         int changed = 0;
         again->ReadSetting("Changed", &changed, 1);
         return std::string("loaded whole, ") + (changed == 1 ? "a change saved, " : "the change lost, ") +
                (missing == 0 ? "nothing lost" : std::to_string(missing) + " keys lost");
       }},
  };
  RunTable("large files", table);
}

TEST(BadInput, AdminFolders) {
  std::vector<BadInput> table = {
      {"an admin folder that does not exist", "opened, user values work, folder not made", nullptr,
       [] {
         TempDir root;
         std::string missing = root / "no/such/folder";
         // The admin path is a list parted by colons. Its first folder does not exist and the
         // second exists without a settings file, so opening has to pass over both.
         Bench b(missing + ":" + root.path());
         int v = 3;
         // Saving is tried only after the write was accepted, so works stands for both steps.
         bool works = b.repo->WriteSetting("K", &v, 1) == 0 && b.repo->SaveRepository() == 0;
         return std::string("opened, ") + (works ? "user values work, " : "user values fail, ") +
                (std::filesystem::exists(missing) ? "folder made" : "folder not made");
       }},
      {"an admin path that names a regular file", "opened, user values work", "cannot read admin settings",
       [] {
         TempDir root;
         WriteFile(root / "plain", "x");
         // The admin path leads to a file where a folder is expected. That must cost the admin
         // settings alone, so the user's write and save still have to succeed.
         Bench b(root / "plain");
         int v = 3;
         bool works = b.repo->WriteSetting("K", &v, 1) == 0 && b.repo->SaveRepository() == 0;
         return std::string("opened, ") + (works ? "user values work" : "user values fail");
       }},
      {"an admin file that is a folder", "opened, its locks not applied", "cannot read admin settings",
       [] {
         TempDir root;
         // The folder carries the very name of the admin file, so it is found but cannot be read
         // as one.
         std::filesystem::create_directories(root / "Velmora.settings");
         Bench b(root.path());
         int v = 3;
         return std::string("opened, ") + (b.repo->WriteSetting("K", &v, 1) == 0 ? "its locks not applied" : "locked");
       }},
      {"an unreadable admin file (permission denied)", "opened, its values and locks not applied, file left as it was",
       "cannot read admin settings",
       [] {
         TempDir root;
         std::string file = root / "Velmora.settings";
         WriteFile(file, "K = int 5 locked\n");
         // Root reads any file: there the refusal comes from a fault of the repository's Env instead.
         bool asRoot = geteuid() == 0;
         zel::testing::FaultEnv faults;
         if (asRoot)
           faults.FailCall(1, EACCES, zel::testing::FileCall::Open);
         else
           ::chmod(root.path().c_str(), 0);
         zel::testing::RepositoryOptions options;
         // options holds a plain pointer to faults. faults is declared before r and so is
         // destroyed after it, which keeps the pointer valid for the repository's whole life.
         options.env = &faults;
         Repo r(zel::testing::OpenIsolatedRepository("Velmora", (root / "user").c_str(), root.path().c_str(), options));
         // Both obstacles are lifted as soon as the repository is open. The steps that follow need
         // the folder: the user folder lies inside root, the file is read again below, and TempDir
         // has to clean up.
         faults.FailCall(0, 0);
         ::chmod(root.path().c_str(), 0700);
         int v = 3, got = -1;
         // The admin file says 5 and locked, so it was applied if the write of 3 is refused or if
         // the read then gives 5. The comma operator runs the read first and yields the
         // comparison.
         bool applied = r->WriteSetting("K", &v, 1) != 0 || (r->ReadSetting("K", &got, 1), got == 5);
         return std::string("opened, ") + (applied ? "applied" : "its values and locks not applied") +
                (ReadFile(file) == std::string("K = int 5 locked\n") ? ", file left as it was" : ", file changed");
       }},
      {"a user folder that cannot be made (a file in its path)", "save refused, change kept for a later save",
       "cannot create the folder",
       [] {
         TempDir root;
         WriteFile(root / "blocker", "x");
         Repo r(zel::testing::OpenIsolatedRepository("Velmora", (root / "blocker/settings").c_str(), ""));
         int v = 3;
         r->WriteSetting("K", &v, 1);
         long status = r->SaveRepository();
         // With the blocking file gone the folder can be made. Nothing is written between the two
         // saves, so the second one can succeed fully only if the refused save left the change
         // pending.
         std::filesystem::remove(root / "blocker");
         long later = r->SaveRepository();
         // A new repository is opened because r would answer 3 from memory even if the file did
         // not hold it.
         Repo again(zel::testing::OpenIsolatedRepository("Velmora", (root / "blocker/settings").c_str(), ""));
         int got = -1;
         again->ReadSetting("K", &got, 1);
         return std::string(status ? "save refused, " : "save accepted, ") +
                (later == 0 && got == 3 ? "change kept for a later save" : "change lost");
       }},
  };
  RunTable("admin and user folders", table);
}

}  // namespace
}  // namespace zel::reliability
