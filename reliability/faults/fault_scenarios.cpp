/*
 * Holds the table of scenarios and builds the folders each one starts from. PrepareScenario picks
 * the files by comparing ids with those in the table, so a new entry without a branch there starts
 * with an empty user folder. The remaining functions derive paths and environment from the same
 * entry and root, which keeps the processes, the layout and the leftover check on the same files.
 * All file texts are fixed, so every run of a scenario starts from identical settings bytes.
 */
#include "fault_scenarios.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "settings_text.h"

namespace zel::faults {

namespace {

// Must stay above 5000: the bad-line scenario looks up Key05000 in the generated text, and insert
// would throw if it were not found.
constexpr int kUserKeys = 10000;

void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

}  // namespace

const std::vector<Scenario>& Scenarios() {
  // Built once and kept until the process ends, so the pointers FindScenario returns stay valid.
  // Entries that leave out the last member get a null linkTarget.
  static const std::vector<Scenario> scenarios = {
      {"a",
       "merged save of a 10,000-key file another process changed",
       StepKind::Save,
       "user",
       {},
       {},
       "user/Velmora.settings"},
      {"a-link",
       "the same through a link to a file in another folder",
       StepKind::Save,
       "user",
       {},
       {},
       "real/Velmora.settings",
       "real/Velmora.settings"},
      {"a-bad-line",
       "the same on a file with a bad line (a copy of it is kept)",
       StepKind::Save,
       "user",
       {},
       {},
       "user/Velmora.settings"},
      {"b-fresh", "first save on a fresh folder", StepKind::Save, "user", {}, {}, "user/Velmora.settings"},
      {"b-new-folder",
       "first save into a user folder not yet made",
       StepKind::Save,
       "new/zel/settings",
       {},
       {},
       "new/zel/settings/Velmora.settings"},
      {"c",
       "load of a 10,000-key user file and two admin layers, then a save",
       StepKind::Load,
       "user",
       {"company", "site"},
       {},
       "user/Velmora.settings"},
      {"r",
       "refresh of a 10,000-key file and two admin layers others changed, then a save",
       StepKind::Refresh,
       "user",
       {"company", "site"},
       {},
       "user/Velmora.settings"},
      {"d",
       "zelsettings set SnapMode 1 on a 10,000-key file",
       StepKind::Tool,
       "user",
       {"admin"},
       {"set", "SnapMode", "1"},
       "user/Velmora.settings"},
      {"e",
       "zelsettings admin --dir DIR set TMDeviation double 0.01",
       StepKind::Tool,
       "user",
       {"admin"},
       {"admin", "--dir", "{root}/admin", "set", "TMDeviation", "double", "0.01"},
       "admin/Velmora.settings"},
  };
  return scenarios;
}

// Returns null for an unknown id, which the caller has to check.
const Scenario* FindScenario(const std::string& id) {
  for (const Scenario& scenario : Scenarios())
    if (id == scenario.id) return &scenario;
  return nullptr;
}

// Zero padding gives names up to Key99999 the same length, so they sort in number order and none
// is the beginning of another.
std::string KeyName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Key%05d", i);
  return name;
}

// The last digit 3 gives a double and every fiftieth key from 7 on a string with two parts; the
// rest are ints. So 3 gives "Key00003 = double 3.25", 7 gives "v7" "w x", 17 gives int 17 and 57 a
// string again.
std::string UserFileText(int keys) {
  std::string text = "# zel-settings 1\n";
  for (int i = 0; i < keys; ++i) {
    char line[96];
    if (i % 10 == 3)
      std::snprintf(line, sizeof line, "%s = double %d.25\n", KeyName(i).c_str(), i);
    else if (i % 50 == 7)
      std::snprintf(line, sizeof line, "%s = string \"v%d\" \"w x\"\n", KeyName(i).c_str(), i);
    else
      std::snprintf(line, sizeof line, "%s = int %d\n", KeyName(i).c_str(), i);
    text += line;
  }
  return text;
}

// Deletes everything under root first, so root must be a scratch folder no other process is using.
void PrepareScenario(const Scenario& scenario, const std::string& root) {
  RemoveTree(root);
  MakeFolder(root);
  std::string id = scenario.id;
  // Only the root exists here; the save itself has to create all three levels of new/zel/settings.
  if (id == "b-new-folder") return;
  MakeFolder(root + "/user");
  if (id == "a" || id == "c" || id == "r" || id == "d")
    WriteBytes(root + "/user/Velmora.settings", UserFileText(kUserKeys), 0640);
  if (id == "a-link") {
    MakeFolder(root + "/real");
    WriteBytes(root + "/" + scenario.linkTarget, UserFileText(kUserKeys), 0640);
    // A relative link target is resolved from the folder holding the link, so
    // "../real/Velmora.settings" inside user leads to the real folder whatever the working
    // directory is.
    std::filesystem::create_symlink("../" + std::string(scenario.linkTarget), root + "/user/Velmora.settings");
  }
  if (id == "a-bad-line") {
    std::string text = UserFileText(kUserKeys);
    // Each line begins with its key, so inserting at the first Key05000 puts the bad line on a
    // line of its own between two good ones.
    text.insert(text.find(KeyName(5000)), "Broken = int oops\n");
    WriteBytes(root + "/user/Velmora.settings", text, 0640);
  }
  if (id == "c" || id == "r") {
    MakeFolder(root + "/company");
    MakeFolder(root + "/site");
    // Both layers set keys the user file also has, with the sign turned: Key00010 is 10 there and
    // -10 here, so a value shows which layer it came from. Each layer also locks one key and adds
    // one of its own.
    WriteBytes(root + "/company/Velmora.settings",
               "# company\nTMDeviation = double 0.005 locked\nKey00010 = int -10\nCompanyOnly = string \"c\"\n");
    WriteBytes(root + "/site/Velmora.settings", "SnapMode = int 1\nKey00020 = int -20 locked\nSiteOnly = int 5\n");
  }
  if (id == "d" || id == "e") {
    MakeFolder(root + "/admin");
    WriteBytes(root + "/admin/Velmora.settings",
               "# Company policy\n\nSnapMode = int 0\n# the tolerance of the shop floor\nTMDeviation = double 0.005\n");
  }
  if (id == "e") WriteBytes(root + "/user/Velmora.settings", "# zel-settings 1\nSnapMode = int 1\n");
}

std::vector<std::string> KeptFiles(const Scenario& scenario) {
  std::vector<std::string> kept{std::string(scenario.userFolder) + "/Velmora.settings"};
  for (const char* folder : scenario.adminPath) kept.push_back(std::string(folder) + "/Velmora.settings");
  // In the link scenario the link and the file behind it are both kept.
  if (scenario.linkTarget) kept.emplace_back(scenario.linkTarget);
  return kept;
}

// With root /r and the folders company and site this gives "/r/company:/r/site"; without folders
// it is empty.
std::string AdminPath(const Scenario& scenario, const std::string& root) {
  std::string admin;
  for (const char* folder : scenario.adminPath) admin += (admin.empty() ? "" : ":") + root + "/" + folder;
  return admin;
}

Environment SettingsEnvironment(const Scenario& scenario, const std::string& root) {
  return {{"ZEL_USER_SETTINGS_PATH", root + "/" + scenario.userFolder},
          {"ZEL_ADMIN_SETTINGS_PATH", AdminPath(scenario, root)}};
}

}  // namespace zel::faults
