// The scenarios the sweep runs, each over every counted call and every fault it can suffer:
// what the folders hold before, and what the faulted step is.
#pragma once

#include <string>
#include <vector>

#include "harness_process.h"

namespace zel::faults {

enum class StepKind {
  Save,     // a driver process saves, armed around the save
  Load,     // a driver process loads, armed around the load, then saves cleanly
  Refresh,  // a driver process refreshes after other processes changed the files, then saves
  Tool,     // the tool runs, armed from its start
};

struct Scenario {
  const char* id;
  const char* title;
  StepKind kind;
  const char* userFolder;              // relative to the root
  std::vector<const char*> adminPath;  // folders relative to the root, most authoritative first
  std::vector<const char*> toolArgs;   // for the tool; "{root}" stands for the root
  const char* checkedFile;             // relative to the root: the file that must stay old or become new
  const char* linkTarget = nullptr;    // relative to the root: the file the user file links to
};

const std::vector<Scenario>& Scenarios();
const Scenario* FindScenario(const std::string& id);

// Lays out the root as the scenario starts (the root is made anew).
void PrepareScenario(const Scenario& scenario, const std::string& root);
// Every settings file of the scenario, relative to the root: all that a clean save may leave
// (with their locks and ".bad-" copies).
std::vector<std::string> KeptFiles(const Scenario& scenario);
// The scenario's admin folders as ZEL_ADMIN_SETTINGS_PATH lists them.
std::string AdminPath(const Scenario& scenario, const std::string& root);
// The settings locations of the scenario's processes.
Environment SettingsEnvironment(const Scenario& scenario, const std::string& root);

// The text of a user file of keys entries, as the library writes one (ints, doubles, strings).
std::string UserFileText(int keys);
// The name of the i-th key of such a file.
std::string KeyName(int i);

// A driver step in this process (see StepKind); writes its Outcome to resultPath. With
// referencePath written (reference run) it records what a run without fault leaves instead.
int RunStep(const Scenario& scenario, const std::string& root, const std::string& resultPath,
            const std::string& referencePath, bool reference);

}  // namespace zel::faults
