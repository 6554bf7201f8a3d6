// switches: all 36 switches, each with its kind, what it answers from, and its answer in the
// tool's environment.
#include <cstdlib>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "switch_table.h"
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

using zel::switches::SwitchKind;
using zel::switches::SwitchRow;

// The fixed environment covers a variable that is empty, one that is "0" and one that bears a
// getter's name. The test works out the answer expected of each row from the row's kind and
// compares entries by position, so the JSON must keep the order of kSwitchTable.
TEST_F(ToolTest, SwitchesAnswerAsTheEnvironmentSays) {
  const std::vector<std::pair<std::string, std::string>> env = {
      {"KRT_SILHOUETTE", ""},  // defined, even empty
      {"KRT_NO_CONTEXTUAL_FEATURES", "0"},
      {"KRT_TOOLSOPTIONAUTOEXPANDATOPEN", "1"},  // the getter's name: not its variable
      {"ZEL_UI_KRT_SECTION_PROJECT", "7"},
      {"ZEL_UI_KRT_SECTION_PROJECT2", "65537"},
  };
  // Falls back on the test's own environment because Spawn passes that on to the child: a variable
  // set on the developer's machine counts as defined for the tool too.
  auto defined = [&](const char* variable) {
    for (const auto& [name, value] : env)
      if (name == variable) return true;
    return std::getenv(variable) != nullptr;
  };
  ToolRun run = Run({"switches", "--json"}, env);
  ASSERT_EQ(0, run.status) << run.err;
  nlohmann::json listed = nlohmann::json::parse(run.out).at("switches");
  // Must stop the test on a mismatch, since the loop indexes kSwitchTable with the length of the
  // JSON list.
  ASSERT_EQ(std::size(zel::switches::kSwitchTable), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const SwitchRow& row = zel::switches::kSwitchTable[i];
    const nlohmann::json& entry = listed[i];
    SCOPED_TRACE(row.getter);
    EXPECT_EQ(row.getter, entry.at("name"));
    EXPECT_EQ(zel::switches::KindName(row.kind), entry.at("kind"));
    EXPECT_EQ(row.variable ? nlohmann::json(row.variable) : nlohmann::json(nullptr), entry.at("variable"));
    // The null check comes first because defined compares its argument with a std::string, which
    // needs a real C string.
    EXPECT_EQ(row.variable && defined(row.variable), entry.at("defined"));
    int expected = 1;
    if (row.kind == SwitchKind::Cached) expected = defined(row.variable) ? 1 : 0;
    if (row.kind == SwitchKind::Inverted) expected = defined(row.variable) ? 0 : 1;
    // KRT_SECTION_PROJECT must answer 7, the number env gives ZEL_UI_KRT_SECTION_PROJECT; the
    // other delegated rows must answer 1.
    if (row.kind == SwitchKind::Delegated) expected = std::string(row.getter) == "KRT_SECTION_PROJECT" ? 7 : 1;
    EXPECT_EQ(expected, entry.at("answer"));
  }
  // These answers are written out rather than derived from row.kind, so a wrong kind in the table
  // cannot make them pass. SwitchId serves as the index, so its order must be the table's.
  EXPECT_EQ(1, listed[static_cast<std::size_t>(zel::switches::SwitchId::KRT_SILHOUETTE)].at("answer"));
  EXPECT_EQ("", listed[static_cast<std::size_t>(zel::switches::SwitchId::KRT_SILHOUETTE)].at("value"));
  EXPECT_EQ(0,
            listed[static_cast<std::size_t>(zel::switches::SwitchId::KRT_ContextualFeaturesAggregation)].at("answer"));
}

TEST_F(ToolTest, SwitchesTableHasARowPerSwitch) {
  std::vector<std::string> lines = Lines(RunExpecting(0, {"switches"}).out);
  ASSERT_EQ(std::size(zel::switches::kSwitchTable) + 1, lines.size());
  for (std::size_t i = 0; i < std::size(zel::switches::kSwitchTable); ++i) {
    const SwitchRow& row = zel::switches::kSwitchTable[i];
    // The blank after the getter keeps a longer name that begins with it from matching.
    EXPECT_TRUE(lines[i + 1].starts_with(std::string(row.getter) + " ")) << lines[i + 1];
    if (row.variable) {
      EXPECT_NE(std::string::npos, lines[i + 1].find(row.variable)) << lines[i + 1];
    }
  }
}

// The table shows each variable's value: a switch is on whenever its variable is defined, "0"
// included, and that must be visible.
TEST_F(ToolTest, SwitchesTableShowsEachVariablesValue) {
  // Naming Variables picks the Run overload that takes an environment; RunOptions is an aggregate,
  // so a bare braced list could be tried against it too.
  ToolRun run = Run({"switches"}, Variables{{"KRT_SILHOUETTE", "0"}, {"KRT_INPUTSDISPLAY", ""}});
  ASSERT_EQ(0, run.status) << run.err;
  std::map<std::string, std::vector<std::string>> rows;  // the words of each row, by its first
  for (const std::string& line : Lines(run.out)) {
    std::istringstream in(line);
    // Splitting at blanks makes the check independent of column widths; it also turns "(not
    // defined)" into two words.
    std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    rows[words.at(0)] = words;
  }
  EXPECT_EQ((std::vector<std::string>{"SWITCH", "KIND", "ANSWER", "FROM", "VALUE"}), rows["SWITCH"]);
  EXPECT_EQ((std::vector<std::string>{"KRT_SILHOUETTE", "cached", "1", "KRT_SILHOUETTE", "\"0\""}),
            rows["KRT_SILHOUETTE"]);
  EXPECT_EQ((std::vector<std::string>{"KRT_INPUTSDISPLAY", "cached", "1", "KRT_INPUTSDISPLAY", "\"\""}),
            rows["KRT_INPUTSDISPLAY"]);
  // Checked only when the test's environment lacks the variable, because the child would inherit
  // it.
  if (!std::getenv("KRT_SPLINE_WILSONF")) {
    EXPECT_EQ((std::vector<std::string>{"KRT_SPLINE_WILSONF", "cached", "0", "KRT_SPLINE_WILSONF", "(not", "defined)"}),
              rows["KRT_SPLINE_WILSONF"]);
  }
}

}  // namespace
}  // namespace zel::test
