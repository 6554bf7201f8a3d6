// Usage errors end with status 2 and a message on stderr that names what is wrong, and write
// nothing; --help works for the tool and each command.
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

// One bad command line. name becomes part of the test's name, so it must be unique in the list and
// hold only what GoogleTest accepts there, such as letters and digits.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* names;  // what the message must name
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class UsageError : public ToolTest, public ::testing::WithParamInterface<UsageCase> {};

// Starts with a company file in place and no user file, so a write to either one shows: the first
// would change its text, the second would come into being.
TEST_P(UsageError, ExitsTwoAndWritesNothing) {
  const UsageCase& c = GetParam();
  WriteFile(CompanyFile(), "# policy\n");
  // A wrong status is recorded without ending the test, so the checks below still run and show
  // what the tool printed or wrote.
  ToolRun run = RunExpecting(2, c.args);
  // Looks for a part of the message, so its wording may change as long as the culprit stays named.
  EXPECT_NE(std::string::npos, run.err.find(c.names)) << run.err;
  EXPECT_EQ("", run.out);
  EXPECT_FALSE(ReadFile(UserFile()));
  EXPECT_EQ("# policy\n", ReadFile(CompanyFile()));
}

// The range cases lie just outside their types or well past them: 40000 is above 32767, the
// largest 16-bit short, and 0x100000000 is 2^32, one more than 32 bits hold. The admin cases that
// give /nonexistent expect the bad argument to be named, so the tool has to judge the arguments
// before it complains of the folder. A new case needs only a row here, with a text in its last
// field that the message must contain.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsageError,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "subcommand"}, UsageCase{"UnknownCommand", {"frobnicate"}, "frobnicate"},
        UsageCase{"UnknownOption", {"list", "--yaml"}, "--yaml"}, UsageCase{"GetWithoutKey", {"get"}, "KEY"},
        UsageCase{"GetUnknownKey", {"get", "NoSuchKey"}, "NoSuchKey"},
        UsageCase{"ExplainUnknownKey", {"explain", "NoSuchKey"}, "NoSuchKey"},
        UsageCase{"ResetUnknownKey", {"reset", "TMDeviation", "NoSuchKey"}, "NoSuchKey"},
        UsageCase{"InvalidKey", {"get", "bad/key"}, "bad/key"},
        UsageCase{"NotADouble", {"set", "TMDeviation", "abc"}, "TMDeviation"},
        UsageCase{"NotAnInt", {"set", "TMSmoothingType", "1.5"}, "TMSmoothingType"},
        UsageCase{"ShortOutOfRange", {"set", "AxisLineVisuOption", "40000"}, "AxisLineVisuOption"},
        UsageCase{"IntOutOfRange", {"set", "SnapMode", "0x100000000"}, "SnapMode"},
        UsageCase{"NoValue", {"set", "TMDeviation"}, "TMDeviation"},
        UsageCase{"TwoValues", {"set", "TMDeviation", "1", "2"}, "TMDeviation"},
        UsageCase{"TwoLabels", {"set", "WorkOnSupport3DLabelList", "X", "Y"}, "WorkOnSupport3DLabelList"},
        UsageCase{"WrongTypeForACatalogueKey", {"set", "TMDeviation", "--type", "int", "1"}, "TMDeviation"},
        UsageCase{"SizeOfAList", {"set", "UserSectionNameListSize", "2"}, "UserSectionNameList"},
        UsageCase{"OtherKeyWithoutType", {"set", "Custom", "1"}, "Custom"},
        UsageCase{"UnknownType", {"set", "Custom", "--type", "float", "1"}, "float"},
        UsageCase{"BadRepositoryName", {"--repository", "../etc", "list"}, "../etc"},
        UsageCase{"AdminWithoutFolder", {"admin", "set", "A", "int", "1"}, "--dir"},
        UsageCase{"AdminUnknownType", {"admin", "--dir", "/nonexistent", "set", "A", "long", "1"}, "long"},
        UsageCase{"AdminNotOfTheType", {"admin", "--dir", "/nonexistent", "set", "A", "int", "x"}, "A"},
        UsageCase{"AdminWrongCatalogueType",
                  {"admin", "--dir", "/nonexistent", "set", "SnapMode", "double", "1"},
                  "SnapMode"},
        UsageCase{"AdminWrongCount",
                  {"admin", "--dir", "/nonexistent", "set", "WorkOnSupport3DPrimarySpacings", "double", "1"},
                  "WorkOnSupport3DPrimarySpacings"},
        UsageCase{"AdminInvalidKey", {"admin", "--dir", "/nonexistent", "remove", "a key"}, "a key"},
        UsageCase{"AdminUnknownCommand",
                  {"admin", "--dir", "/nonexistent", "get", "SnapMode"},
                  "unknown admin command 'get' (set, unlock, remove)"},
        UsageCase{"AdminBothFolders", {"admin", "--dir", "/nonexistent", "--mandatory", "remove", "A"}, "--mandatory"},
        UsageCase{"LoadWithoutFile", {"load"}, "FILE"}),
    [](const ::testing::TestParamInfo<UsageCase>& test) { return std::string(test.param.name); });

// Each row is the path to a command followed by --help. The list is kept by hand, so a new command
// is covered only once it has a row.
TEST_F(ToolTest, HelpForTheToolAndEachCommand) {
  const std::vector<std::vector<std::string>> table = {
      {"--help"},
      {"list", "--help"},
      {"get", "--help"},
      {"set", "--help"},
      {"reset", "--help"},
      {"explain", "--help"},
      {"switches", "--help"},
      {"check", "--help"},
      {"admin", "--help"},
      {"admin", "set", "--help"},
      {"admin", "unlock", "--help"},
      {"admin", "remove", "--help"},
      {"dump", "--help"},
      {"watch", "--help"},
      {"load", "--help"},
  };
  for (const auto& args : table) {
    ToolRun run = RunExpecting(0, args);
    std::string usage = "Usage: zelsettings";
    // Leaves out the last word, which is --help: {"admin", "set", "--help"} must print "Usage:
    // zelsettings admin set", and {"--help"} alone "Usage: zelsettings".
    for (std::size_t i = 0; i + 1 < args.size(); ++i) usage += " " + args[i];
    EXPECT_NE(std::string::npos, run.out.find(usage)) << run.out;
  }
}

}  // namespace
}  // namespace zel::test
