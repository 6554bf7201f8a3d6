// The bash completion script installed with the tool: commands, options, the repository's keys
// (as the tool lists them) and value types, where each is expected.
#include <sys/stat.h>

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

TEST_F(Completion, OffersDeclaredKeysAndTheirChoices) {
  const std::optional<std::string> module =
      ReadFile(std::string(ZELSETTINGS_SOURCE_DIR) + "/../../examples/module/ExampleModule.schema");
  ASSERT_TRUE(module);
  WriteFile(schemas / "ExampleModule.schema", *module);  // declared, nothing stored
  using Words = std::vector<std::string>;
  const std::pair<Words, Words> table[] = {
      {{"desc"}, {"describe"}},
      {{"describe", "MyModuleSp"}, {"MyModuleSpacing"}},
      {{"describe", "--"}, {"--choices", "--help", "--json"}},
      {{"set", "MyModuleS"}, {"MyModuleSpacing", "MyModuleStyle"}},
      {{"set", "MyModuleStyle", ""}, {"dashed", "dotted", "solid"}},
      {{"set", "MyModuleMode", ""}, {"0", "1", "2"}},
      {{"set", "MyModuleSpacing", ""}, {}},
      {{"admin", "--dir", "/tmp", "set", "MyModuleStyle", "string", "d"}, {"dashed", "dotted"}},
  };
  for (const auto& [typed, expected] : table) {
    std::string shown;
    for (const std::string& word : typed) shown += " " + word;
    EXPECT_EQ(expected, Offered(typed)) << "zelsettings" << shown;
  }
  EXPECT_EQ("solid\ndashed\ndotted\n", RunExpecting(0, {"describe", "--choices", "MyModuleStyle"}).out);
}

// File names are completed as bash completes them: one word however many blanks the name holds,
// quoted on the command line. Checked in an interactive bash on a terminal, where readline
// inserts the completion; a key bound to a shell command then shows the line bash holds.
class FileCompletion : public ToolTest {
 protected:
  // The line that bash holds after completing typed (the last word is completed). On a loaded
  // machine readline can drop a key typed ahead (it rings the bell instead), so few keys are
  // typed: a shell command bound to a key puts the line in readline's line, and the Tab key
  // completes it as if it had been typed. A run in which a key was dropped is made again, a few
  // times at most.
  std::string Completed(const std::string& typed) const {
    ToolRun run;
    for (int attempt = 0; attempt < 3; ++attempt) {
      run = Type(typed);
      if (run.out.find('\a') == std::string::npos) break;
    }
    EXPECT_EQ(0, run.status) << run.out << run.err;
    std::vector<std::string> shown = Shown(run.out);
    EXPECT_EQ(1u, shown.size()) << run.out;
    return shown.empty() ? std::string() : shown.back();
  }

 private:
  ToolRun Type(const std::string& typed) const {
    // Control-X puts $TYPED in the line; Control-T prints the line and empties it. The terminal
    // itself gives those keys no meaning.
    WriteFile(scratch / "bashrc", "cd '" + scratch.path() + "/files'\nsource '" + ZELSETTINGS_SOURCE_DIR +
                                      "/zelsettings-completion.bash'\n"
                                      "bind -x '\"\\C-t\": printf \"@@%s@@\\n\" \"$READLINE_LINE\"; READLINE_LINE='\n"
                                      "bind -x '\"\\C-x\": READLINE_LINE=$TYPED; READLINE_POINT=${#READLINE_LINE}'\n");
    RunOptions terminal;
    terminal.program = "/usr/bin/script";  // ./dev installs it
    terminal.env = {{"INPUTRC", "/dev/null"}, {"TERM", "dumb"}, {"TYPED", typed}};
    terminal.input = "\x18\t\x14\nexit\n";
    return Run(
        {"-qec", "timeout --foreground 30 bash --rcfile '" + scratch / "bashrc" + "' --noprofile -i", "/dev/null"},
        terminal);
  }
  // Every "@@...@@" that is not the echo of the binding itself.
  static std::vector<std::string> Shown(const std::string& out) {
    std::vector<std::string> shown;
    for (std::size_t at = out.find("@@"); at != std::string::npos; at = out.find("@@", at)) {
      std::size_t end = out.find("@@", at + 2);
      if (end == std::string::npos) break;
      std::string line = out.substr(at + 2, end - at - 2);
      if (line != "%s") shown.push_back(line);
      at = end + 2;
    }
    return shown;
  }
};

TEST_F(FileCompletion, KeepsNamesWithBlanksWhole) {
  ASSERT_EQ(0, mkdir((scratch / "files").c_str(), 0755));
  ASSERT_EQ(0, mkdir((scratch / "files/sub dir").c_str(), 0755));
  WriteFile(scratch / "files/my file.settings", "");
  WriteFile(scratch / "files/other.settings", "");
  const std::pair<std::string, std::string> table[] = {
      {"zelsettings load my", "zelsettings load my\\ file.settings "},
      {"zelsettings load my\\ f", "zelsettings load my\\ file.settings "},
      {"zelsettings check --admin 'my f", "zelsettings check --admin 'my file.settings' "},
      {"zelsettings admin --dir su", "zelsettings admin --dir sub\\ dir/"},
      {"zelsettings load su", "zelsettings load sub\\ dir/"},
  };
  for (const auto& [typed, expected] : table) EXPECT_EQ(expected, Completed(typed)) << typed;
}

}  // namespace
}  // namespace zel::test
