// The driver's steps: one faulted operation of the settings library in this process, armed
// around it through the interposer's own functions, then the checks and a clean save.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ZELSettingDiagnostics.h"
#include "ZELSettingRepository.h"
#include "fault_outcome.h"
#include "fault_scenarios.h"
#include "repository_values.h"
#include "zel_test_seams.h"

namespace zel::faults {

namespace {

// The interposer's arming functions when it is preloaded; without it the step runs unfaulted.
struct Arming {
  void (*arm)() = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "zel_fault_arm"));
  int (*disarm)() = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "zel_fault_disarm"));
  void Arm() const {
    if (arm) arm();
  }
  void Disarm() const {
    if (disarm) disarm();
  }
};

// Diagnostics of the library: kept to tell whether a step reported a problem, and shown in the log.
struct Messages {
  std::vector<std::string> seen;
  static void Sink(const char* message, void* context) {
    static_cast<Messages*>(context)->seen.emplace_back(message);
    std::fprintf(stderr, "zel-settings: %s\n", message);
  }
};

void Set(ZELSettingRepository& repository, const std::string& key, int value) {
  if (!SetInt(repository, key, value)) {
    std::fprintf(stderr, "the library refused %s\n", key.c_str());
    std::exit(3);
  }
}

// Another process changes one key of the file and adds one, after this one loaded it.
void AnotherProcessSaves(const std::string& userFolder) {
  pid_t child = fork();
  if (child == 0) {
    std::unique_ptr<ZELSettingRepository> other(
        zel::testing::OpenIsolatedRepository("Velmora", userFolder.c_str(), ""));
    Set(*other, KeyName(5000), -5000);
    Set(*other, "ZAddedElsewhere", 1);
    _exit(other->SaveRepository() == 0 ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the other process could not save\n");
    std::exit(3);
  }
}

Outcome SaveStep(const Scenario& scenario, const std::string& root, const std::string& referencePath, bool reference) {
  const Arming arming;
  const std::string userFolder = root + "/" + scenario.userFolder;
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
  const std::string file = root + "/" + scenario.checkedFile;
  if (std::optional<std::string> text = ReadBytes(file)) {
    // Another process's save would rewrite a file with bad lines before this one could.
    if (ParseSettings(*text).complete) AnotherProcessSaves(userFolder);
    Set(*repository, KeyName(42), 4242);
  } else {
    for (int i = 0; i < 20; ++i) Set(*repository, KeyName(i * 37), i);
  }
  const Entries before = Snapshot(*repository);
  const std::optional<std::string> old = ReadBytes(file);

  arming.Arm();
  long status = repository->SaveRepository();
  arming.Disarm();

  Outcome outcome;
  std::optional<std::string> now = ReadBytes(file);
  if (reference) {
    WriteBytes(referencePath, now.value_or(""));
    outcome.stepFailed = status != 0 || !now;
    return outcome;
  }
  const std::string expected = ReadBytes(referencePath).value_or("");
  const Entries expectedEntries = ParseSettings(expected).entries;
  outcome.stepFailed = status != 0;
  CheckAfterFault(old, expected, now, status == 0, outcome);
  CheckValues(before, Snapshot(*repository), expectedEntries, "after the fault", outcome);

  if (repository->SaveRepository() != 0) {
    outcome.cleanFailed = 1;
    outcome.Problem("the clean save after the fault failed");
  }
  CheckAfterClean(expected, ReadBytes(file), outcome);
  CheckValues(expectedEntries, Snapshot(*repository), {}, "after the clean save", outcome);
  CheckLeftovers(root, KeptFiles(scenario), outcome);
  return outcome;
}

Outcome LoadStep(const Scenario& scenario, const std::string& root, const std::string& referencePath, bool reference) {
  const Arming arming;
  const std::string userFolder = root + "/" + scenario.userFolder;
  const std::string adminPath = AdminPath(scenario, root);
  Messages messages;
  ZELDiagnosticHandler previous = ZELSetDiagnosticHandler(&Messages::Sink, &messages);

  arming.Arm();
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
  arming.Disarm();

  Outcome outcome;
  outcome.stepFailed = !messages.seen.empty();
  std::unique_ptr<ZELSettingRepository> fresh(
      zel::testing::OpenIsolatedRepository("Velmora", userFolder.c_str(), adminPath.c_str()));
  // A load that met a fault may run on less, but only where it said so.
  if (messages.seen.empty()) CheckValues(Snapshot(*fresh), Snapshot(*repository), {}, "after the load", outcome);

  Set(*repository, "ZChangedAfterLoad", 1);
  long status = repository->SaveRepository();
  ZELSetDiagnosticHandler(previous, nullptr);
  std::optional<std::string> now = ReadBytes(repository->GetUserFilePath());
  if (reference) {
    WriteBytes(referencePath, now.value_or(""));
    outcome.stepFailed = status != 0 || !now;
    return outcome;
  }
  const std::string expected = ReadBytes(referencePath).value_or("");
  if (status != 0) {
    outcome.cleanFailed = 1;
    outcome.Problem("the save after the faulted load failed");
  }
  CheckAfterClean(expected, now, outcome);
  CheckValues(ParseSettings(expected).entries, Snapshot(*repository, ZELSettingRepository::ZEL_USER_LAYER), {},
              "after the save", outcome);
  CheckLeftovers(root, KeptFiles(scenario), outcome);
  return outcome;
}

// Other processes change the user file and an admin file after this one loaded and changed a key
// of its own; the refresh takes their changes in and keeps this process's.
Outcome RefreshStep(const Scenario& scenario, const std::string& root, const std::string& referencePath,
                    bool reference) {
  const Arming arming;
  const std::string userFolder = root + "/" + scenario.userFolder;
  const std::string adminPath = AdminPath(scenario, root);
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
  repository->GetChangeDescriptor();  // the watch starts now, as an application's would
  Set(*repository, KeyName(42), 4242);
  AnotherProcessSaves(userFolder);
  const std::string company = root + "/" + scenario.adminPath[0] + "/Velmora.settings";
  WriteBytes(company, ReadBytes(company).value_or("") + "CompanyAdded = int 9\nKey00030 = int -30 locked\n");
  const std::string file = root + "/" + scenario.checkedFile;
  const std::optional<std::string> old = ReadBytes(file);
  const Entries before = Snapshot(*repository);

  arming.Arm();
  long status = repository->Refresh(nullptr, nullptr);
  arming.Disarm();

  Outcome outcome;
  outcome.stepFailed = status != 0;
  // What the files hold now, with this process's change on top.
  std::unique_ptr<ZELSettingRepository> fresh(
      zel::testing::OpenIsolatedRepository("Velmora", userFolder.c_str(), adminPath.c_str()));
  Entries wanted = Snapshot(*fresh);
  wanted[KeyName(42)] = "int 4242";
  if (ReadBytes(file) != old) {
    outcome.incomplete = 1;
    outcome.Problem("the refresh changed the user file");
  }
  CheckValues(before, Snapshot(*repository), wanted, "after the faulted refresh", outcome);
  if (status == 0) CheckValues(wanted, Snapshot(*repository), {}, "after a refresh that reported success", outcome);
  if (repository->Refresh(nullptr, nullptr) != 0) {
    outcome.cleanFailed = 1;
    outcome.Problem("the clean refresh after the fault failed");
  }
  CheckValues(wanted, Snapshot(*repository), {}, "after the clean refresh", outcome);

  long saved = repository->SaveRepository();
  std::optional<std::string> now = ReadBytes(file);
  if (reference) {
    WriteBytes(referencePath, now.value_or(""));
    outcome.stepFailed = status != 0 || saved != 0 || !now;
    return outcome;
  }
  if (saved != 0) {
    outcome.cleanFailed = 1;
    outcome.Problem("the save after the refreshes failed");
  }
  CheckAfterClean(ReadBytes(referencePath).value_or(""), now, outcome);
  CheckLeftovers(root, KeptFiles(scenario), outcome);
  return outcome;
}

}  // namespace

int RunStep(const Scenario& scenario, const std::string& root, const std::string& resultPath,
            const std::string& referencePath, bool reference) {
  Outcome outcome = scenario.kind == StepKind::Load      ? LoadStep(scenario, root, referencePath, reference)
                    : scenario.kind == StepKind::Refresh ? RefreshStep(scenario, root, referencePath, reference)
                                                         : SaveStep(scenario, root, referencePath, reference);
  WriteBytes(resultPath, outcome.Serialize() + "\n");
  return 0;
}

}  // namespace zel::faults
