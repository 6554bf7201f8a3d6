// explain: every layer's entry with its file and line, and the layer that wins, for each way a
// value can be decided: a lock, the user's own value, an administrator's value, the default; and
// what the answer cannot vouch for: a layer that cannot be read, a line for the key that the
// library skipped.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

struct ExplainCase {
  const char* name;
  std::string company, site, user;  // file contents ("" : no file)
  const char* winner;
  const char* winnerFile;  // "company", "site", "user" or null
  int winnerLine;
  nlohmann::json value;
};

void PrintTo(const ExplainCase& c, std::ostream* out) { *out << c.name; }

class Explain : public ToolTest, public ::testing::WithParamInterface<ExplainCase> {
 protected:
  std::string FileOf(const std::string& layer) const {
    return layer == "company" ? CompanyFile() : layer == "site" ? SiteFile() : UserFile();
  }
};

TEST_P(Explain, NamesTheLayerThatDecides) {
  const ExplainCase& c = GetParam();
  if (!c.company.empty()) WriteFile(CompanyFile(), c.company);
  if (!c.site.empty()) WriteFile(SiteFile(), c.site);
  if (!c.user.empty()) WriteFile(UserFile(), c.user);

  nlohmann::json document = nlohmann::json::parse(RunExpecting(0, {"explain", "--json", "TMDeviation"}).out);
  EXPECT_EQ(c.winner, document.at("winner"));
  EXPECT_EQ(c.winnerFile ? nlohmann::json(FileOf(c.winnerFile)) : nlohmann::json(nullptr), document.at("file"));
  EXPECT_EQ(c.winnerLine ? nlohmann::json(c.winnerLine) : nlohmann::json(nullptr), document.at("line"));
  EXPECT_EQ(c.value, document.at("value"));
  // Every layer is shown, in order, with what it holds: the mandatory one (here without a file) first.
  const nlohmann::json& layers = document.at("layers");
  ASSERT_EQ(4u, layers.size());
  EXPECT_EQ("mandatory", layers[0].at("layer"));
  EXPECT_EQ(MandatoryFile(), layers[0].at("file"));
  EXPECT_EQ("missing", layers[0].at("state"));
  const std::string* contents[] = {&c.company, &c.site, &c.user};
  const char* names[] = {"company", "site", "user"};
  for (std::size_t i = 0; i < 3; ++i) {
    const nlohmann::json& layer = layers[i + 1];
    EXPECT_EQ(FileOf(names[i]), layer.at("file"));
    EXPECT_EQ(contents[i]->find("TMDeviation") != std::string::npos, layer.at("present")) << names[i];
    EXPECT_EQ(contents[i]->empty() ? "missing" : "read", layer.at("state")) << names[i];
  }

  std::vector<std::string> lines = Lines(RunExpecting(0, {"explain", "TMDeviation"}).out);
  std::string wins;
  for (const std::string& line : lines)
    if (line.starts_with("wins: ")) wins = line;
  EXPECT_TRUE(wins.starts_with(std::string("wins: ") + c.winner + ":")) << wins;
  if (c.winnerFile) {
    std::string place = FileOf(c.winnerFile) + ":" + std::to_string(c.winnerLine);
    EXPECT_NE(std::string::npos, wins.find(place)) << wins;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layers, Explain,
    ::testing::Values(ExplainCase{"Lock",
                                  "# policy\nTMDeviation = double 0.2 locked\n",
                                  "TMDeviation = double 0.3 locked\n",
                                  "TMDeviation = double 0.4\n",
                                  "lock",
                                  "company",
                                  2,
                                  {0.2}},
                      ExplainCase{"LockOfTheSiteOverAnUnlockedCompanyValue",
                                  "TMDeviation = double 0.2\n",
                                  "\n\nTMDeviation = double 0.3 locked\n",
                                  "TMDeviation = double 0.4\n",
                                  "lock",
                                  "site",
                                  3,
                                  {0.3}},
                      ExplainCase{"User",
                                  "TMDeviation = double 0.2\n",
                                  "",
                                  "# mine\nOther = int 1\nTMDeviation = double 0.4\n",
                                  "user",
                                  "user",
                                  3,
                                  {0.4}},
                      ExplainCase{"LeastAuthoritativeAdminValue",
                                  "TMDeviation = double 0.2\n",
                                  "X = int 1\nTMDeviation = double 0.3\n",
                                  "Other = int 1\n",
                                  "admin",
                                  "site",
                                  2,
                                  {0.3}},
                      ExplainCase{"Default", "Other = int 1\n", "", "", "default", nullptr, 0, {0.001}}),
    [](const ::testing::TestParamInfo<ExplainCase>& test) { return std::string(test.param.name); });

// A stored value the library cannot read as the key's type counts for nothing: explain says
// so, and shows the default that the application answers.
// The mandatory folder named again in ZEL_ADMIN_SETTINGS_PATH: the lock is still the mandatory
// layer's, as the library says which layer decides.
TEST_F(ToolTest, ExplainNamesTheMandatoryLayerAlsoWhenTheVariableNamesItsFolder) {
  WriteFile(MandatoryFile(), "TMDeviation = double 0.5 locked\n");
  for (const std::string& path :
       {mandatory.path(), company.path() + ":" + mandatory.path(), mandatory.path() + ":" + company.path()}) {
    SCOPED_TRACE(path);
    ToolRun run = Run({"explain", "TMDeviation"}, Variables{{"ZEL_ADMIN_SETTINGS_PATH", path}});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("wins: lock: locked by " + MandatoryFile() + ":1 (the mandatory layer)"))
        << run.out;
    nlohmann::json document = nlohmann::json::parse(
        Run({"explain", "--json", "TMDeviation"}, Variables{{"ZEL_ADMIN_SETTINGS_PATH", path}}).out);
    EXPECT_EQ("mandatory", document.at("origin")) << document.dump();
  }
  // Unlocked, the mandatory file's value is still the mandatory layer's: the folder named again
  // is not a second layer of the same file.
  WriteFile(MandatoryFile(), "TMDeviation = double 0.5\n");
  for (const std::string& path : {company.path() + ":" + mandatory.path(), mandatory.path() + "/.:" + company.path()}) {
    SCOPED_TRACE(path);
    ToolRun run = Run({"explain", "TMDeviation"}, Variables{{"ZEL_ADMIN_SETTINGS_PATH", path}});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.out.find(MandatoryFile() + ":1 (the mandatory layer)")) << run.out;
    int adminRows = 0;
    for (const std::string& line : Lines(run.out)) adminRows += line.starts_with("  admin ");
    EXPECT_EQ(1, adminRows) << "the company's layer only:\n" << run.out;
    nlohmann::json document = nlohmann::json::parse(
        Run({"explain", "--json", "TMDeviation"}, Variables{{"ZEL_ADMIN_SETTINGS_PATH", path}}).out);
    EXPECT_EQ("mandatory", document.at("origin")) << document.dump();
  }
}

TEST_F(ToolTest, ExplainNotesAValueOfTheWrongType) {
  WriteFile(UserFile(), "TMDeviation = string \"fine\"\n");
  std::string out = RunExpecting(0, {"explain", "TMDeviation"}).out;
  EXPECT_NE(std::string::npos, out.find("value: 0.001\n")) << out;
  EXPECT_NE(std::string::npos, out.find("note: the stored value is not read as double")) << out;
}

// A layer whose file cannot be read is not "no entry": explain says why, and exits 1, since the
// value it shows may not be what the administrator meant.
TEST_F(ToolTest, ExplainSaysALayerCannotBeReadAndExitsOne) {
  WriteFile(CompanyFile(), "TMDeviation = double 0.2\n");
  std::filesystem::create_directory(SiteFile());
  ToolRun run = RunExpecting(1, {"explain", "TMDeviation"});
  std::string siteRow;
  for (const std::string& line : Lines(run.out))
    if (line.starts_with("  admin 2 ")) siteRow = line;
  EXPECT_TRUE(siteRow.ends_with("(unreadable: Is a directory)")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("note: " + SiteFile() + " cannot be read (Is a directory)")) << run.out;
  nlohmann::json document = nlohmann::json::parse(Run({"explain", "--json", "TMDeviation"}).out);
  const nlohmann::json& siteLayer = document.at("layers").at(2);
  EXPECT_EQ("unreadable", siteLayer.at("state"));
  EXPECT_EQ("Is a directory", siteLayer.at("reason"));
}

// A bad line for the key counts for nothing; "wins: default" alone would hide that the
// administrator's lock did not apply.
TEST_F(ToolTest, ExplainShowsTheKeysSkippedLines) {
  WriteFile(CompanyFile(), "# policy\nSnapMode = int 0 locked # company policy\n");
  ToolRun run = RunExpecting(0, {"explain", "SnapMode"});
  const std::string place = CompanyFile() + ":2";
  std::string companyRow;
  for (const std::string& line : Lines(run.out))
    if (line.starts_with("  admin 1 ")) companyRow = line;
  EXPECT_NE(std::string::npos, companyRow.find(place + " ")) << run.out;
  EXPECT_TRUE(companyRow.ends_with("(skipped: text after 'locked')")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("wins: default")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("note: " + place + " names SnapMode but is skipped")) << run.out;
  nlohmann::json document = nlohmann::json::parse(RunExpecting(0, {"explain", "--json", "SnapMode"}).out);
  EXPECT_EQ((nlohmann::json{{{"line", 2}, {"reason", "text after 'locked'"}}}),
            document.at("layers").at(1).at("skipped"));
  // A key that only a skipped line names is explained too: that line is why it has no value.
  WriteFile(SiteFile(), "Custom.Policy = int 1 locked # why\n");
  ToolRun custom = RunExpecting(0, {"explain", "Custom.Policy"});
  EXPECT_NE(std::string::npos, custom.out.find("note: " + SiteFile() + ":1 names Custom.Policy but is skipped"))
      << custom.out;
  // Lines of other keys are not the explained key's business.
  EXPECT_EQ(nlohmann::json::array(),
            nlohmann::json::parse(Run({"explain", "--json", "TMDeviation"}).out).at("layers").at(1).at("skipped"));
}

}  // namespace
}  // namespace zel::test
