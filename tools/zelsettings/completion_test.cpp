// The bash completion script installed with the tool: commands, options, the repository's keys
// (as the tool lists them) and value types, where each is expected.
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

class Completion : public ToolTest {
 protected:
  // What the script offers for the words typed so far (the last one being completed).
  std::vector<std::string> Offered(const std::vector<std::string>& words) const {
    std::string line = std::string("source '") + ZELSETTINGS_SOURCE_DIR +
                       "/zelsettings-completion.bash'; COMP_WORDS=('" + ZELSETTINGS_SEAMED_BINARY + "'";
    for (const std::string& word : words) line += " '" + word + "'";
    line +=
        "); COMP_CWORD=" + std::to_string(words.size()) + "; _zelsettings; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
    RunOptions bash;
    bash.program = "/bin/bash";
    ToolRun run = Run({"-c", line}, bash);
    EXPECT_EQ(0, run.status) << run.err;
    std::vector<std::string> offered;
    for (const std::string& word : Lines(run.out))
      if (!word.empty()) offered.push_back(word);
    return offered;
  }
};

TEST_F(Completion, OffersWhatFitsWhereItIsTyped) {
  WriteFile(UserFile(), "Custom.Key = int 1\n");
  using Words = std::vector<std::string>;
  const std::pair<Words, Words> table[] = {
      {{"ex"}, {"explain"}},
      {{"--ver"}, {"--version"}},
      {{"get", "TMDev"}, {"TMDeviation"}},
      {{"set", "Custom."}, {"Custom.Key"}},
      {{"--repository", "Velmora", "explain", "SnapM"}, {"SnapMode"}},
      {{"set", "TMDeviation", "--type", ""}, {"double", "int", "short", "string"}},
      {{"admin", "--dir", "/tmp", ""}, {"--dir", "--help", "--mandatory", "remove", "set", "unlock"}},
      {{"admin", "--mandatory", "set", "SnapMode", "i"}, {"int"}},
      {{"admin", "--mandatory", "set", "SnapMode", "int", "1", "--"}, {"--help", "--locked", "--unlocked"}},
      {{"check", "--j"}, {"--json"}},
      {{"watch", "SnapMode", "TMDev"}, {"TMDeviation"}},
      {{"w"}, {"watch"}},
      {{"get", "TMDeviation", ""}, {}},
  };
  for (const auto& [typed, expected] : table) {
    std::string shown;
    for (const std::string& word : typed) shown += " " + word;
    EXPECT_EQ(expected, Offered(typed)) << "zelsettings" << shown;
  }
}

}  // namespace
}  // namespace zel::test
