// Declared keys in the tool, with the catalogue's declaration and the example module's in the
// runs' declaration folder: describe tells what a declaration says; list shows every declared key
// with its default and module; set takes a declared key's type and refuses what its declaration
// does not allow (exit 2, naming the limits), and so does admin set; check reports, in every
// layer, stored values outside their declaration and keys that no declaration names, with the
// nearest declared name.
#include <nlohmann/json.hpp>

#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

// Every test starts with a copy of the example module's schema in the run's schemas folder, so the
// places that the tool reports are paths in that folder and not in the source tree. ModuleFile and
// CatalogueFile build the paths that the expected messages contain.
class DeclaredTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    const std::optional<std::string> module =
        ReadFile(std::string(ZELSETTINGS_SOURCE_DIR) + "/../../examples/module/ExampleModule.schema");
    // A fatal failure in SetUp keeps the test body from running, so a schema that cannot be read
    // shows up here and not as a string of missing declarations.
    ASSERT_TRUE(module);
    WriteFile(ModuleFile(), *module);
  }
  std::string ModuleFile() const { return schemas / "ExampleModule.schema"; }
  std::string CatalogueFile() const { return schemas / "ZELSurfacicResourcesInit.schema"; }
  bool Has(const std::string& text, const std::string& part) const { return text.find(part) != std::string::npos; }
};

TEST_F(DeclaredTest, DescribeTellsWhatTheDeclarationSays) {
  ToolRun snap = RunExpecting(0, {"describe", "SnapMode"});
  EXPECT_TRUE(snap.out.starts_with("SnapMode: Snap to the work-on-support grid")) << snap.out;
  for (const char* part : {"type:         int\n", "count:        one value\n", "default:      1\n",
                           "limits:       none\n", "module:       ZELSurfacicResourcesInit\n"})
    EXPECT_TRUE(Has(snap.out, part)) << part << "\n" << snap.out;
  // The text stops at the colon, so the catalogue's line number is left open; the module's is
  // pinned to 6 below.
  EXPECT_TRUE(Has(snap.out, "declared by:  " + CatalogueFile() + ":")) << snap.out;

  ToolRun spacing = RunExpecting(0, {"describe", "MyModuleSpacing"});
  EXPECT_TRUE(Has(spacing.out, "The distance between two lines of the grid")) << spacing.out;
  EXPECT_TRUE(Has(spacing.out, "limits:       0.5 to 1000\n")) << spacing.out;
  EXPECT_TRUE(Has(spacing.out, "declared by:  " + ModuleFile() + ":6\n")) << spacing.out;

  auto json = nlohmann::json::parse(RunExpecting(0, {"describe", "MyModuleMode", "--json"}).out);
  const auto& d = json["declaration"];
  EXPECT_EQ("ExampleModule", d["module"]);
  EXPECT_EQ("int", d["type"]);
  EXPECT_EQ(1, d["count"]);
  // A default is an array even for a key that holds one value.
  EXPECT_EQ(nlohmann::json::array({0}), d["default"]);
  EXPECT_EQ(3u, d["limits"]["choices"].size());
  // Choices keep the order off, follow, lead, so index 2 is lead, whose number happens to be 2 as
  // well.
  EXPECT_EQ("lead", d["limits"]["choices"][2]["name"]);
  EXPECT_EQ(2, d["limits"]["choices"][2]["value"]);
  EXPECT_EQ(ModuleFile(), d["file"]);

  // Key lookup minds the case, but the distance does not: snapmode is undeclared, yet 0 edits away
  // from SnapMode.
  ToolRun misspelt = RunExpecting(2, {"describe", "snapmode"});
  EXPECT_TRUE(Has(misspelt.err, "snapmode is not declared (did you mean SnapMode?)")) << misspelt.err;
  // Nine letters allow 3 edits, and no declared name is that near, so the error carries no
  // suggestion.
  ToolRun far = RunExpecting(2, {"describe", "Unrelated"});
  EXPECT_FALSE(Has(far.err, "did you mean")) << far.err;
}

TEST_F(DeclaredTest, ListShowsEveryDeclaredKeyWithItsDefaultAndModule) {
  ToolRun run = RunExpecting(0, {"list"});
  bool found = false;
  for (const std::string& line : Lines(run.out)) {
    // The space after the name keeps out longer keys that begin with the same letters.
    if (!line.starts_with("MyModuleSpacing ")) continue;
    found = true;
    EXPECT_TRUE(Has(line, " double ")) << line;
    EXPECT_TRUE(Has(line, " 10 ")) << line;  // nothing stored: the default
    EXPECT_TRUE(line.ends_with(" default        ExampleModule")) << line;
  }
  // The checks above run only on a matching row; without this flag a list that lacks the key would
  // pass.
  EXPECT_TRUE(found) << run.out;

  auto json = nlohmann::json::parse(RunExpecting(0, {"list", "--json"}).out);
  bool inJson = false;
  for (const auto& record : json["settings"]) {
    if (record["key"] != "MyModuleStyle") continue;
    inJson = true;
    EXPECT_EQ(true, record["declared"]);
    EXPECT_EQ("string", record["type"]);
    EXPECT_EQ(nlohmann::json::array({"solid"}), record["default"]);
    // Nothing is stored for the key, so its value equals its default.
    EXPECT_EQ(nlohmann::json::array({"solid"}), record["value"]);
    EXPECT_EQ("ExampleModule", record["declaration"]["module"]);
    EXPECT_EQ("\"solid\", \"dashed\", \"dotted\"", record["declaration"]["limitsText"]);
  }
  EXPECT_TRUE(inJson);
}

TEST_F(DeclaredTest, SetTakesTheDeclaredTypeAndRefusesWhatTheDeclarationDoesNotAllow) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;    // on stderr
    const char* stored;  // in the user's file afterwards
  };
  // The cases run in this order on one user's file. The refusal of 0.1 must therefore leave the 20
  // stored by the case before it. That message has its limits appended, since the problem names
  // only the minimum, while the one for "wavy" already lists the choices. MyModuleSpacin is one
  // letter short of a declared key, well within the 4 edits its 14 letters allow, but the
  // suggestion does not lend it a type.
  const Case cases[] = {
      {{"MyModuleSpacing", "20"}, 0, nullptr, "MyModuleSpacing = double 20\n"},
      {{"MyModuleSpacing", "0.1"},
       2,
       "MyModuleSpacing: 0.1 is below its minimum 0.5 (limits 0.5 to 1000; declared by",
       "MyModuleSpacing = double 20\n"},
      {{"MyModuleSpacing", "--type", "int", "3"}, 2, "MyModuleSpacing is declared double, not int", nullptr},
      {{"MyModuleSpacing", "1", "2"}, 2, "MyModuleSpacing holds 1 value, not 2", nullptr},
      {{"MyModuleStyle", "wavy"}, 2, "\"wavy\" is not one of its choices: \"solid\", \"dashed\", \"dotted\"", nullptr},
      {{"MyModuleStyle", "dashed"}, 0, nullptr, "MyModuleStyle = string \"dashed\"\n"},
      {{"MyModuleMode", "3"}, 2, "3 is not one of its choices: off (0), follow (1), lead (2)", nullptr},
      {{"MyModuleMode", "2"}, 0, nullptr, "MyModuleMode = int 2\n"},
      {{"SnapMode", "123456"}, 0, nullptr, "SnapMode = int 123456\n"},  // the catalogue's: no limits
      {{"MyModuleSpacin", "5"},
       2,
       "give its type with --type int|short|double|string (did you mean MyModuleSpacing?)",
       nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // args[0] is the command, so the trace shows the key and the last argument.
    SCOPED_TRACE(args[1] + " " + args.back());
    ToolRun run = RunExpecting(c.status, args);
    if (c.said) {
      EXPECT_TRUE(Has(run.err, c.said)) << run.err;
    }
    // A null expectation leaves the file unchecked; an unreadable file reads as "" and fails the
    // search.
    if (c.stored) {
      EXPECT_TRUE(Has(ReadFile(UserFile()).value_or(""), c.stored)) << ReadFile(UserFile()).value_or("");
    }
  }
}

TEST_F(DeclaredTest, AdminSetKeepsToTheDeclarationAndNamesTheNearestKeyOfAMisspeltOne) {
  const std::string folder = company.path();
  ToolRun high = RunExpecting(2, {"admin", "--dir", folder, "set", "MyModuleSpacing", "double", "5000"});
  EXPECT_TRUE(Has(high.err, "5000 is above its maximum 1000")) << high.err;
  ToolRun type = RunExpecting(2, {"admin", "--dir", folder, "set", "MyModuleSpacing", "int", "5"});
  EXPECT_TRUE(Has(type.err, "MyModuleSpacing is declared double, not int")) << type.err;
  EXPECT_FALSE(ReadFile(CompanyFile()));  // nothing deployed
  RunExpecting(0, {"admin", "--dir", folder, "set", "MyModuleSpacing", "double", "5", "--locked"});
  // Unlike a value outside its declaration, an undeclared key is only warned about here: the
  // command line gives its type, and the entry is written.
  ToolRun misspelt = RunExpecting(0, {"admin", "--dir", folder, "set", "SnapMod", "int", "1"});
  EXPECT_TRUE(Has(misspelt.err, "no declaration names SnapMod (did you mean SnapMode?)")) << misspelt.err;
  // The whole file is compared, so neither the refused 5000 nor the refused int 5 can have left a
  // line behind.
  EXPECT_EQ("MyModuleSpacing = double 5 locked\nSnapMod = int 1\n", ReadFile(CompanyFile()).value_or(""));
}

TEST_F(DeclaredTest, CheckReportsUndeclaredKeysAndValuesOutsideTheirDeclarationInEveryLayer) {
  WriteFile(CompanyFile(),
            "# company policy\n"                 // 1
            "SnapMod = int 0 locked\n"           // 2: misspelt
            "MyModuleSpacing = double 5000\n");  // 3: above its maximum
  WriteFile(SiteFile(), "MyModuleMode = int 7\n");
  WriteFile(UserFile(), "MyModuleStyle = string \"wavy\"\nSnapMode = int 99\nWorkOnSupportHSpacng = double 5\n");
  ToolRun run = RunExpecting(1, {"check"});
  for (const std::string& expected :
       {CompanyFile() + ":2: no declaration names SnapMod (did you mean SnapMode?): nothing reads it",
        CompanyFile() + ":3: MyModuleSpacing: 5000 is above its maximum 1000 (declared by " + ModuleFile() +
            ":6); the library keeps the value as it is",
        SiteFile() + ":1: MyModuleMode: 7 is not one of its choices: off (0), follow (1), lead (2)",
        UserFile() + ":1: MyModuleStyle: \"wavy\" is not one of its choices",
        UserFile() + ":3: no declaration names WorkOnSupportHSpacng (did you mean WorkOnSupportHSpacing?)"})
    EXPECT_TRUE(Has(run.out, expected)) << expected << "\n" << run.out;
  EXPECT_FALSE(Has(run.out, UserFile() + ":2:")) << run.out;  // any int is a mode
  // Two problems in the company's file, one in the site's and two in the user's; the total shows
  // that nothing else was reported.
  EXPECT_TRUE(Has(run.out, "5 problems")) << run.out;
  // Kept as they are: check reports, it never rewrites.
  EXPECT_EQ("MyModuleMode = int 7\n", ReadFile(SiteFile()).value_or(""));

  auto json = nlohmann::json::parse(RunExpecting(1, {"check", "--json"}).out);
  bool found = false;
  for (const auto& file : json["files"]) {
    if (file["path"] != CompanyFile()) continue;
    // Fatal, because the lines below index both records.
    ASSERT_EQ(2u, file["declarations"].size()) << file.dump();
    EXPECT_EQ(2, file["declarations"][0]["line"]);
    EXPECT_EQ("SnapMod", file["declarations"][0]["key"]);
    EXPECT_EQ("SnapMode", file["declarations"][0]["nearest"]);
    EXPECT_TRUE(file["declarations"][1]["nearest"].is_null());
    found = true;
  }
  EXPECT_TRUE(found) << json.dump();

  // Without a complete set of declarations, an undeclared key is no mistake.
  WithoutDeclarations();
  // The exit status stays 1 because values are still checked against the declarations that remain,
  // the module's among them; only the complaints about undeclared names go away.
  ToolRun partial = RunExpecting(1, {"check"});
  EXPECT_FALSE(Has(partial.out, "no declaration names")) << partial.out;
  EXPECT_TRUE(Has(partial.out, "5000 is above its maximum 1000")) << partial.out;
}

TEST_F(DeclaredTest, SwitchesJsonCarriesWhatTheSwitchesDeclarationSays) {
  auto summaryOf = [&](const std::string& name) {
    // The command runs anew on each call, so the second call sees the schema file written in
    // between. The pair holds copies, as the parsed document ends with the call.
    auto json = nlohmann::json::parse(RunExpecting(0, {"switches", "--json"}).out);
    for (const auto& entry : json["switches"])
      if (entry["name"] == name) return std::make_pair(entry["summary"], entry["declaredBy"]);
    // A switch that is not listed gives the text "missing", which fails the null checks below;
    // null thus means a listed switch without a declaration.
    return std::make_pair(nlohmann::json("missing"), nlohmann::json("missing"));
  };
  auto [none, nowhere] = summaryOf("DEBUG_3DCURVEOFFSET");
  EXPECT_TRUE(none.is_null());  // not installed
  EXPECT_TRUE(nowhere.is_null());
  const std::optional<std::string> switches =
      ReadFile(std::string(ZELSETTINGS_SOURCE_DIR) + "/../../switches/ZELSrmEnvValueManager.schema");
  ASSERT_TRUE(switches);
  // Adding the schema file is the only change between the two calls, so the summary and the place
  // must come from it.
  WriteFile(schemas / "ZELSrmEnvValueManager.schema", *switches);
  auto [summary, place] = summaryOf("DEBUG_3DCURVEOFFSET");
  EXPECT_EQ("Debug aid of the 3D curve offset", summary);
  // The line number is joined to the file name as plain text, giving the same file:line form that
  // describe prints.
  EXPECT_EQ(schemas / "ZELSrmEnvValueManager.schema:9", place);
}

}  // namespace
}  // namespace zel::test
