// switches: all 36 switches, each with its kind, what it answers from, and its answer in the
// tool's environment.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "switch_table.h"
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

using zel::switches::SwitchKind;
using zel::switches::SwitchRow;

TEST_F(ToolTest, SwitchesAnswerAsTheEnvironmentSays) {
  const std::vector<std::pair<std::string, std::string>> env = {
      {"KRT_SILHOUETTE", ""},  // defined, even empty
      {"KRT_NO_CONTEXTUAL_FEATURES", "0"},
      {"KRT_TOOLSOPTIONAUTOEXPANDATOPEN", "1"},  // the getter's name: not its variable
      {"ZEL_UI_KRT_SECTION_PROJECT", "7"},
      {"ZEL_UI_KRT_SECTION_PROJECT2", "65537"},
  };
  auto defined = [&](const char* variable) {
    for (const auto& [name, value] : env)
      if (name == variable) return true;
    return std::getenv(variable) != nullptr;
  };
  ToolRun run = Run({"switches", "--json"}, env);
  ASSERT_EQ(0, run.status) << run.err;
  nlohmann::json listed = nlohmann::json::parse(run.out).at("switches");
  ASSERT_EQ(std::size(zel::switches::kSwitchTable), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const SwitchRow& row = zel::switches::kSwitchTable[i];
    const nlohmann::json& entry = listed[i];
    SCOPED_TRACE(row.getter);
    EXPECT_EQ(row.getter, entry.at("name"));
    EXPECT_EQ(zel::switches::KindName(row.kind), entry.at("kind"));
    EXPECT_EQ(row.variable ? nlohmann::json(row.variable) : nlohmann::json(nullptr), entry.at("variable"));
    int expected = 1;
    if (row.kind == SwitchKind::Cached) expected = defined(row.variable) ? 1 : 0;
    if (row.kind == SwitchKind::Inverted) expected = defined(row.variable) ? 0 : 1;
    if (row.kind == SwitchKind::Delegated) expected = std::string(row.getter) == "KRT_SECTION_PROJECT" ? 7 : 1;
    EXPECT_EQ(expected, entry.at("answer"));
  }
  EXPECT_EQ(1, listed[static_cast<std::size_t>(zel::switches::SwitchId::KRT_SILHOUETTE)].at("answer"));
  EXPECT_EQ(0,
            listed[static_cast<std::size_t>(zel::switches::SwitchId::KRT_ContextualFeaturesAggregation)].at("answer"));
}

TEST_F(ToolTest, SwitchesTableHasARowPerSwitch) {
  std::vector<std::string> lines = Lines(RunExpecting(0, {"switches"}).out);
  ASSERT_EQ(std::size(zel::switches::kSwitchTable) + 1, lines.size());
  for (std::size_t i = 0; i < std::size(zel::switches::kSwitchTable); ++i) {
    const SwitchRow& row = zel::switches::kSwitchTable[i];
    EXPECT_TRUE(lines[i + 1].starts_with(std::string(row.getter) + " ")) << lines[i + 1];
    if (row.variable) {
      EXPECT_NE(std::string::npos, lines[i + 1].find(row.variable)) << lines[i + 1];
    }
  }
}

}  // namespace
}  // namespace zel::test
