// set and get against the library: what the tool stores is what the application then reads,
// through the controller's own accessors, for every shape of setting; locked keys and failed
// saves are refused with status 1 and leave the files as they were.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "ZELSettingInfo.h"
#include "ZELUnicodeString.h"
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

// Takes over the list: every element and then the array itself is deleted, so the caller must not
// touch it again. A null element reads as "<null>", which keeps it apart from an empty string, and
// a null list gives an empty result whatever count says.
std::vector<std::string> Strings(ZELUnicodeString** list, int count) {
  std::vector<std::string> out;
  for (int i = 0; list && i < count; ++i) out.emplace_back(list[i] ? list[i]->ConvertToChar() : "<null>");
  for (int i = 0; list && i < count; ++i) delete list[i];
  delete[] list;
  return out;
}

std::vector<std::string> NameList(ZELHVLSettings& s, ZELUnicodeString** (ZELHVLSettings::*get)(int&)) {
  int count = 0;
  // The accessor sets count through its reference, so it has to run in a statement of its own:
  // inside the argument list of Strings, count could be read before it was set.
  ZELUnicodeString** names = (s.*get)(count);
  return Strings(names, count);
}

// One row of the table below. The first of args must be the key, because the test passes it to get
// as well; the rest are the words that follow it on the command line. reads runs its expectations
// on the application's controller.
struct SetCase {
  const char* name;
  std::string before;  // the user's file before, if any
  std::vector<std::string> args;
  std::vector<std::string> got;  // what `get KEY` prints afterwards
  std::function<void(ZELHVLSettings&)> reads;
};

// GoogleTest finds this by argument lookup and shows the row's name in its messages; without it
// the parameter would appear as a dump of its bytes.
void PrintTo(const SetCase& c, std::ostream* out) { *out << c.name; }

class SetThenRead : public ToolTest, public ::testing::WithParamInterface<SetCase> {};

// Checks one stored value from two sides: first through the controller's accessor, then through
// the tool's own get. For HexInt the word 0x10 must come back as the number 16 from the accessor
// and as the text "16" from get.
TEST_P(SetThenRead, TheApplicationReadsWhatWasSet) {
  const SetCase& c = GetParam();
  // A row with an empty before starts without writing a user file at all, which is not the same as
  // starting from an empty one.
  if (!c.before.empty()) WriteFile(UserFile(), c.before);
  std::vector<std::string> args{"set"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunExpecting(0, args);
  ExpectInApplication(c.reads);
  // Only the key goes to get, without a type, so the type has to come from what is stored or
  // catalogued.
  std::vector<std::string> key{"get", c.args[0]};
  EXPECT_EQ(c.got, Lines(RunExpecting(0, key).out));
}

using H = ZELHVLSettings;

// Each row becomes a test named by the lambda at the end, so row names must be unique and consist
// of letters, digits or underscores. The rows cover single numbers, fixed groups of values and
// name lists that carry a size key; got always lists the values in their printed form, so 1e3 is
// expected as 1000.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SetThenRead,
    ::testing::Values(
        SetCase{"Double",
                "",
                {"TMDeviation", "0.0125"},
                {"0.0125"},
                [](H& s) { EXPECT_EQ(0.0125, s.GetTMDeviationValue()); }},
        SetCase{"NegativeShort",
                "",
                {"AxisLineVisuOption", "-3"},
                {"-3"},
                [](H& s) { EXPECT_EQ(-3, s.GetAxisLineVisuOption()); }},
        SetCase{"HexInt",
                "",
                {"WorkOnSupportHGraduation", "0x10"},
                {"16"},
                [](H& s) { EXPECT_EQ(16, s.GetWorkOnSupportHGraduation()); }},
        SetCase{"OneArgumentShortSetter",
                "",
                {"SplitAutomaticExtrapolationMode", "0"},
                {"0"},
                [](H& s) { EXPECT_EQ(0, s.GetSplitAutomaticExtrapolationMode()); }},
        SetCase{"KeyNamedOtherThanItsAccessor",
                "",
                {"HVLTempAnalysisDefaultBehavior", "2"},
                {"2"},
                [](H& s) { EXPECT_EQ(2, s.GetTempAnalysisDefaultBehavior()); }},
        SetCase{"SnapMode", "", {"SnapMode", "0"}, {"0"}, [](H& s) { EXPECT_EQ(0, s.IsWorkOnSupportSnapOn()); }},
        SetCase{"KeepMode",
                "",
                {"HVLKeepMode", "3"},
                {"3"},
                [](H& s) {
                  // The two accessors differ on the same stored 3: GetRealKeepMode returns it as
                  // it is, GetKeepMode returns 1. The tool's get has to agree with the first.
                  EXPECT_EQ(3, s.GetRealKeepMode());
                  EXPECT_EQ(1, s.GetKeepMode());
                }},
        SetCase{"SectionMode",
                "",
                {"SectionComponentsVisibility", "0"},
                {"0"},
                [](H& s) { EXPECT_EQ(0, s.GetSectionComponentsVisibility()); }},
        SetCase{"NegativeInfinityAfterDashes",
                "",
                {"WorkOnSupport3DNbMaxLine", "--", "-inf"},
                {"-inf"},
                [](H& s) { EXPECT_EQ(-std::numeric_limits<double>::infinity(), s.GetWorkOnSupport3DNbMaxLine()); }},
        SetCase{"Labels",
                "",
                {"WorkOnSupport3DLabelList", "U", "V w", "q\"\\"},
                {"U", "V w", "q\\\"\\\\"},  // get escapes as the file does
                [](H& s) {
                  // This accessor gives no count, so the 3 here must match the number of labels
                  // set above; Strings frees the array.
                  EXPECT_EQ((std::vector<std::string>{"U", "V w", "q\"\\"}), Strings(s.GetWorkOnSupport3DLabels(), 3));
                }},
        SetCase{"Spacings",
                "",
                {"WorkOnSupport3DPrimarySpacings", "1.5", "-2", "1e3"},
                {"1.5", "-2", "1000"},
                [](H& s) {
                  // The array belongs to the caller and comes without a length; the three elements
                  // read are the three spacings set above. The null check has to be an ASSERT,
                  // which leaves the lambda before the pointer is used.
                  double* spacings = s.GetWorkOnSupport3DPrimarySpacings();
                  ASSERT_NE(nullptr, spacings);
                  EXPECT_EQ((std::vector<double>{1.5, -2, 1000}), std::vector<double>(spacings, spacings + 3));
                  delete[] spacings;
                }},
        SetCase{"SectionNames",
                "",
                {"UserSectionNameList", "a", "b c"},
                {"a", "b c"},
                [](H& s) {
                  // The blank in "b c" must not split the name: two words on the command line are
                  // two names in the list.
                  EXPECT_EQ((std::vector<std::string>{"a", "b c"}), NameList(s, &H::GetUserSectionNameList));
                }},
        SetCase{"EmptySectionNames",
                "AdminSectionNameListSize = int 2\nAdminSectionNameList = string \"x\" \"y\"\n",
                {"AdminSectionNameList"},
                {},
                [](H& s) { EXPECT_EQ(std::vector<std::string>{}, NameList(s, &H::GetAdminSectionNameList)); }},
        SetCase{"FavouriteNamesKeepTheirQueries",
                "SectionSearchFavoritesNamesSize = int 1\nSectionSearchFavoritesNames = string \"old\"\n"
                "SectionSearchFavoritesQueriesSize = int 1\nSectionSearchFavoritesQueries = string \"q1\"\n",
                {"SectionSearchFavoritesNames", "n1", "n2"},
                {"n1", "n2"},
                [](H& s) {
                  // Names and queries are separate lists read with one count. The file starts with
                  // one name and one query; after two names are set, the first keeps "q1" and the
                  // second gets an empty query, so that both lists have two elements.
                  ZELUnicodeString** names = nullptr;
                  ZELUnicodeString** queries = nullptr;
                  int count = 0;
                  ASSERT_EQ(S_OK, s.GetSectionSearchFavorites(names, queries, count));
                  EXPECT_EQ((std::vector<std::string>{"n1", "n2"}), Strings(names, count));
                  EXPECT_EQ((std::vector<std::string>{"q1", ""}), Strings(queries, count));
                }}),
    [](const ::testing::TestParamInfo<SetCase>& test) { return std::string(test.param.name); });

// Keys outside the catalogue take their type from --type and read back exactly.
TEST_F(ToolTest, OtherKeysStoreTheGivenType) {
  // The magnitude 0x80000000 is 2147483648, one more than the largest int, so the sign must be
  // taken into account before the range is judged. The -- itself must not be stored: just two
  // values are read back below.
  RunExpecting(0, {"set", "Custom.Int", "--type", "int", "--", "-0x80000000", "017"});
  RunExpecting(0, {"set", "Custom.Short", "--type", "short", "32767"});
  RunExpecting(0, {"set", "Custom.Double", "--type", "double", "nan", "-0"});
  // The words are stored as typed, not unescaped: the last one is a backslash followed by the
  // letter n, and must return as those two characters instead of a line end.
  RunExpecting(0, {"set", "Custom.Text", "--type", "string", "a \"b\"", "", "\\n"});
  auto library = Library();
  int ints[2] = {};
  EXPECT_EQ(0, library->ReadSetting("Custom.Int", ints, 2));
  EXPECT_EQ(std::numeric_limits<int>::min(), ints[0]);
  EXPECT_EQ(17, ints[1]);  // a leading zero is no octal
  short shorts[1] = {};
  EXPECT_EQ(0, library->ReadSetting("Custom.Short", shorts, 1));
  EXPECT_EQ(32767, shorts[0]);
  double doubles[2] = {};
  EXPECT_EQ(0, library->ReadSetting("Custom.Double", doubles, 2));
  // NaN compares unequal even to itself, and -0 compares equal to 0, so neither of these two
  // values could be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(doubles[0]));
  EXPECT_TRUE(std::signbit(doubles[1]));
  ZELUnicodeString a, b, c;
  // The library fills strings that the test owns, through an array of pointers to them; they live
  // on the stack and need no delete.
  ZELUnicodeString* texts[] = {&a, &b, &c};
  EXPECT_EQ(0, library->ReadSetting("Custom.Text", texts, 3));
  EXPECT_STREQ("a \"b\"", a);
  EXPECT_STREQ("", b);
  EXPECT_STREQ("\\n", c);
  // A short keeps its type in the file: the library refuses to read it as anything it does not fit.
  ZELUnicodeString text;
  ASSERT_EQ(0, library->DescribeEntry("Custom.Short", ZELSettingRepository::ZEL_USER_LAYER, text));
  EXPECT_STREQ("short 32767", text);
}

// get prints one line per value, whatever the values hold: strings with the escapes of the
// settings file (without its quotes), so that a script splits the lines and unescapes each;
// --json gives the values as they are.
TEST_F(ToolTest, GetPrintsEachValueOnOneLine) {
  // The backslashes are doubled for C++, so the file itself holds escapes such as \n and \xff as
  // plain characters. Only the last string of Custom has raw bytes, the UTF-8 form of an accented
  // word. Text leaves out \xff, since a lone 0xff byte is not valid UTF-8, which JSON strings
  // require.
  WriteFile(UserFile(),
            "Custom = string \"two\\nlines\" \"back\\\\slash\" \"q\\\"\" \"\" \"tab\\there\" \"cr\\r\" "
            "\"\\xff\" \"\\x01\" \"plain words\" \"\xC3\xA9t\xC3\xA9\"\n"
            "Numbers = double -0 inf 1e-3\nNone = string\n"
            "Text = string \"two\\nlines\" \"back\\\\slash\" \"q\\\"\" \"tab\\there\"\n");
  // Ten values give ten lines, and the empty fourth string is the blank line after q\". The
  // accented word comes out unescaped, while the bytes 0xff and 0x01 stay in their \xHH form.
  EXPECT_EQ("two\\nlines\nback\\\\slash\nq\\\"\n\ntab\\there\ncr\\r\n\\xff\n\\x01\nplain words\n\xC3\xA9t\xC3\xA9\n",
            RunExpecting(0, {"get", "Custom"}).out);
  // Numbers come out in the library's spelling, not the file's: 1e-3 prints as 0.001, while the
  // sign of -0 is kept.
  EXPECT_EQ("-0\ninf\n0.001\n", RunExpecting(0, {"get", "Numbers"}).out);
  // An entry without values prints nothing and still succeeds, whereas a single empty string would
  // print one blank line.
  EXPECT_EQ("", RunExpecting(0, {"get", "None"}).out);
  nlohmann::json record = nlohmann::json::parse(RunExpecting(0, {"get", "--json", "Text"}).out);
  EXPECT_EQ(nlohmann::json({"two\nlines", "back\\slash", "q\"", "tab\there"}), record["value"]);
}

// Writing exactly the administrator's value drops the user's own entry, as in the application:
// the key follows the administrator from then on.
TEST_F(ToolTest, SettingTheAdminValueFollowsTheAdministrator) {
  WriteFile(SiteFile(), "TMDeviation = double 0.5\n");
  WriteFile(UserFile(), "TMDeviation = double 0.1\n");
  // The user's 0.1 differs from the administrator's 0.5, so this command has a real entry to
  // remove.
  RunExpecting(0, {"set", "TMDeviation", "0.5"});
  ZELUnicodeString text;
  // A status other than 0 means that the user layer no longer describes the key.
  EXPECT_NE(0, Library()->DescribeEntry("TMDeviation", ZELSettingRepository::ZEL_USER_LAYER, text));
  // Changing the administrator's value afterwards tells a removed entry from a stored copy: a
  // leftover user value of 0.5 would still be read as 0.5 instead of 0.25.
  WriteFile(SiteFile(), "TMDeviation = double 0.25\n");
  ExpectInApplication([](H& s) { EXPECT_EQ(0.25, s.GetTMDeviationValue()); });
}

// One refused command. company is the whole text of the file holding the lock, and message must
// contain the word COMPANY, since the test replaces it without checking that it was found.
struct LockedCase {
  const char* name;
  std::string company;  // the most authoritative admin file
  std::vector<std::string> args;
  std::string message;  // with COMPANY for the company file's path
};

void PrintTo(const LockedCase& c, std::ostream* out) { *out << c.name; }

class SetLocked : public ToolTest, public ::testing::WithParamInterface<LockedCase> {};

// The user's file already holds a number and a list that some rows try to change, so a write
// despite the refusal would show up in the comparison at the end. Both files are compared as whole
// text, including the heading line and the order of the keys.
TEST_P(SetLocked, IsRefusedAndChangesNoFile) {
  const LockedCase& c = GetParam();
  const std::string before =
      "# zel-settings 1\nTMDeviation = double 0.1\nUserSectionNameList = string \"u\"\n"
      "UserSectionNameListSize = int 1\n";
  WriteFile(UserFile(), before);
  WriteFile(CompanyFile(), c.company);
  std::vector<std::string> args{"set"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ToolRun run = RunExpecting(1, args);
  std::string message = c.message;
  // The path is known only at run time; 7 is the length of "COMPANY". The text after it, such as
  // ":2", stays in place.
  message.replace(message.find("COMPANY"), 7, CompanyFile());
  EXPECT_NE(std::string::npos, run.err.find(message)) << run.err;
  EXPECT_EQ(before, ReadFile(UserFile()));
  EXPECT_EQ(c.company, ReadFile(CompanyFile()));
}

INSTANTIATE_TEST_SUITE_P(Keys, SetLocked,
                         ::testing::Values(LockedCase{"Scalar",
                                                      "# policy\nAxisLineVisuOption = short 2 locked\n",
                                                      {"AxisLineVisuOption", "5"},
                                                      "AxisLineVisuOption is locked by COMPANY:2"},
                                           LockedCase{"SameValueAsTheLock",
                                                      "TMDeviation = double 0.2 locked\n",
                                                      {"TMDeviation", "0.2"},
                                                      "TMDeviation is locked by COMPANY:1"},
                                           LockedCase{"SizeOfTheList",
                                                      "UserSectionNameListSize = int 1 locked\n",
                                                      {"UserSectionNameList", "a", "b"},
                                                      "UserSectionNameListSize is locked by COMPANY:1"},
                                           LockedCase{"OtherKey",
                                                      "\nCustom = int 1 locked\n",
                                                      {"Custom", "--type", "int", "3"},
                                                      "Custom is locked by COMPANY:2"},
                                           LockedCase{"ASetterThatSaves",
                                                      "SnapMode = int 1 locked\n",
                                                      {"SnapMode", "1"},
                                                      "SnapMode is locked by COMPANY:1"},
                                           LockedCase{"AFavouritesSizeKey",
                                                      "SectionSearchFavoritesQueriesSize = int 0 locked\n",
                                                      {"SectionSearchFavoritesNames", "a"},
                                                      "SectionSearchFavoritesQueriesSize is locked by COMPANY:1"}),
                         [](const ::testing::TestParamInfo<LockedCase>& test) { return std::string(test.param.name); });

// A plain file stands where the settings folder should be, so nothing can be created below it.
// Unlike a folder without write permission, this stops a save even when the tests run as root.
TEST_F(ToolTest, AFailedSaveExitsOneAndKeepsTheValueUnsaved) {
  WriteFile(scratch / "not-a-folder", "");
  ToolRun run = Run({"set", "TMDeviation", "0.5"}, {{"ZEL_USER_SETTINGS_PATH", scratch / "not-a-folder"}});
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("cannot save")) << run.err;
  EXPECT_EQ("", ReadFile(scratch / "not-a-folder"));
}

// Leading zeros are decimal, in the tool as in files: 08 is eight, 010 is ten.
TEST_F(ToolTest, NumbersWithALeadingZeroAreDecimal) {
  // Read as octal, 012 would be 10; the accessor below has to return 12. In the same way 08 would
  // be no octal number at all, and 010 would be 8.
  WriteFile(CompanyFile(), "WorkOnSupportVGraduation = int 012\n");
  RunExpecting(0, {"set", "SnapMode", "08"});
  RunExpecting(0, {"set", "WorkOnSupportHGraduation", "010"});
  // Only the 0x prefix changes the base: -007 is stored as -7 and 0x0F as 15.
  RunExpecting(0, {"set", "Custom", "--type", "short", "--", "-007", "0x0F"});
  ExpectInApplication([](H& s) {
    EXPECT_EQ(8, s.IsWorkOnSupportSnapOn());
    EXPECT_EQ(10, s.GetWorkOnSupportHGraduation());
    EXPECT_EQ(12, s.GetWorkOnSupportVGraduation());  // the administrator's file reads the same way
  });
  EXPECT_EQ((std::vector<std::string>{"-7", "15"}), Lines(RunExpecting(0, {"get", "Custom"}).out));
}

// A number too large for its type is out of range however large it is, from every command and
// in files alike; only what is no number at all is a bad number.
TEST_F(ToolTest, ANumberOutOfRangeIsSaidToBeSoWhateverItsSize) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 2147483648 is just one above the largest int, while 18446744073709551616 and
  // 0x10000000000000000 are both 2 to the power of 64, beyond any 64-bit integer. Overflow while
  // reading the digits must therefore count as out of range too. The last row has just as many
  // digits, but its trailing x makes it a bad number. Each message repeats the word exactly as it
  // was typed.
  const Case cases[] = {
      {{"set", "SnapMode", "2147483648"}, "SnapMode: value out of range for int: 2147483648"},
      {{"set", "SnapMode", "99999999999999999999999"}, "SnapMode: value out of range for int: 99999999999999999999999"},
      {{"set", "SnapMode", "--", "-99999999999999999999999"},
       "SnapMode: value out of range for int: -99999999999999999999999"},
      {{"set", "AxisLineVisuOption", "0x10000000000000000"},
       "AxisLineVisuOption: value out of range for short: 0x10000000000000000"},
      {{"set", "TMDeviation", "1e999"}, "TMDeviation: value out of range for double: 1e999"},
      {{"set", "Custom", "--type", "int", "18446744073709551616"},
       "Custom: value out of range for int: 18446744073709551616"},
      {{"admin", "--dir", company.path(), "set", "SnapMode", "int", "99999999999999999999999"},
       "SnapMode: value out of range for int: 99999999999999999999999"},
      {{"set", "SnapMode", "99999999999999999999999x"}, "SnapMode: bad number '99999999999999999999999x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    // A word that cannot be a value gives status 2 here, while a lock or a failed save gives 1.
    ToolRun run = RunExpecting(2, c.args);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
  // False means that the file does not exist; an empty file would read as "". No refused command
  // may have created either one.
  EXPECT_FALSE(ReadFile(UserFile()));
  EXPECT_FALSE(ReadFile(CompanyFile()));
  // The tool will not store such a number, so the file is written directly. check then exits with
  // 1 and names the path and line on its standard output, not among the errors.
  WriteFile(UserFile(), "SnapMode = int 99999999999999999999999\n");
  ToolRun run = RunExpecting(1, {"check"});
  EXPECT_NE(std::string::npos, run.out.find(UserFile() + ":1: value out of range for int: 99999999999999999999999"))
      << run.out;
}

// Holds the user file's lock, as another process's save would.
class HeldLock {
 public:
  // Takes a write lock on the whole file, creating it if needed; zero start and length mean
  // everything from the beginning on. The struct must be zeroed because this kind of lock requires
  // l_pid to be 0. F_OFD_SETLK does not wait: if the lock is taken already, the expectation fails
  // at once.
  explicit HeldLock(const std::string& lockFile) : fd_(open(lockFile.c_str(), O_RDWR | O_CREAT, 0600)) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(0, fcntl(fd_, F_OFD_SETLK, &lock)) << lockFile;
  }
  ~HeldLock() { Release(); }
  // Resetting fd_ makes a second call do nothing, so the destructor can follow an early Release
  // without closing a descriptor number that may be in use again.
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// One save per command and one outcome: the snap setter saves by itself, so the tool must not
// save again. Here that save fails on a held lock, the lock goes, and the tool still exits 1
// with the file unchanged; a second save would have gone through.
TEST_F(ToolTest, ASetterThatSavesIsTheCommandsOnlySave) {
  HeldLock held(UserFile() + ".lock");
  RunOptions options;
  // Long enough for the tool to report its failure while the lock is held, yet short enough to
  // keep the test quick.
  options.lockTimeoutMs = 200;
  // Start returns while the tool is still running, which lets the test drop the lock between the
  // first save's failure and the tool's exit.
  RunningTool tool = Start({"set", "SnapMode", "0"}, options);
  // The limit turns a tool that never reports the failure into a failed test instead of an endless
  // loop; the steady clock keeps it unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (tool.ErrorsSoFar().find("cannot save") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  held.Release();
  ToolRun run = tool.Finish();
  EXPECT_EQ(1, run.status) << run.err;
  const std::size_t first = run.err.find("cannot save");
  // This must be an ASSERT: if nothing was found, first + 1 would wrap round to 0 and the next
  // search would cover the whole text.
  ASSERT_NE(std::string::npos, first) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("cannot save", first + 1)) << run.err;
  EXPECT_FALSE(ReadFile(UserFile()));
}

// The command's one save, for a setter that does not save by itself.
TEST_F(ToolTest, ASetterThatDoesNotSaveIsSavedOnce) {
  HeldLock held(UserFile() + ".lock");
  RunOptions options;
  options.lockTimeoutMs = 100;
  // Run returns only after the tool has ended, so the lock is held for the entire command.
  ToolRun run = Run({"set", "TMDeviation", "0.5"}, options);
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_EQ(1u, Lines(run.err).size()) << run.err;  // the library's reason, and nothing more
  held.Release();
  // The same command succeeds once the lock is gone, which shows that the lock alone caused the
  // failure and that the failed try left nothing in the way.
  RunExpecting(0, {"set", "TMDeviation", "0.5"});
  ExpectInApplication([](H& s) { EXPECT_EQ(0.5, s.GetTMDeviationValue()); });
}

}  // namespace
}  // namespace zel::test
