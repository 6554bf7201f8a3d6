// The random storm: libfiu's POSIX preload, as packaged (set up as fiu-run -x does), fails
// write, writev, fsync, fdatasync, rename, open and fwrite at random during each save of a
// 10,000-key file (any errno those calls return); after every save, with the faults off, the
// file, the folder and the process's values are checked. Every tenth save another process saves
// first, so that saves merge.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "ZELSettingRepository.h"
#include "fault_outcome.h"
#include "fault_scenarios.h"
#include "fault_sweep.h"
#include "repository_values.h"
#include "zel_test_seams.h"

namespace zel::faults {

namespace {

// The chance applies to each call at each point, not to a whole save, so one save can meet several
// faults.
constexpr float kProbability = 0.15f;
constexpr const char* kFiuRun = "/usr/lib/fiu/fiu_run_preload.so";
constexpr const char* kFiuPreload = "/usr/lib/fiu/fiu_posix_preload.so";
constexpr const char* kPoints[] = {"posix/io/rw/write",       "posix/io/rw/writev",  "posix/io/sync/fsync",
                                   "posix/io/sync/fdatasync", "posix/io/dir/rename", "posix/io/oc/open",
                                   "posix/stdio/rw/fwrite"};

// Looks the two functions up at run time, so the program also starts without libfiu. Both pointers
// are null then, and On and Off must not be called before they have been checked.
struct Fiu {
  using Enable = int (*)(const char*, int, void*, unsigned, float);
  using Disable = int (*)(const char*);
  Enable enable = reinterpret_cast<Enable>(dlsym(RTLD_DEFAULT, "fiu_enable_random"));
  Disable disable = reinterpret_cast<Disable>(dlsym(RTLD_DEFAULT, "fiu_disable"));
  void On() const {
    for (const char* point : kPoints) enable(point, 1, nullptr, 0, kProbability);
  }
  void Off() const {
    for (const char* point : kPoints) disable(point);
  }
};

// Must run while the faults are off, since the forked child inherits their state. The child leaves
// through _exit, so it neither flushes the parent's buffered output a second time nor runs its
// exit handlers. A failed child only means the merge is not counted.
bool AnotherProcessSaves(const std::string& folder, int round) {
  pid_t child = fork();
  if (child == 0) {
    std::unique_ptr<ZELSettingRepository> other(zel::testing::OpenIsolatedRepository("Velmora", folder.c_str(), ""));
    _exit(SetInt(*other, "ZOther" + std::to_string(round % 5), round) && other->SaveRepository() == 0 ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Returns 0 even when an invariant broke: the verdict travels in the result file, and a nonzero
// status means the storm could not run.
int StormProcess(const std::string& root, int saves, const std::string& resultPath) {
  const Fiu fiu;
  if (!fiu.enable || !fiu.disable) {
    std::fprintf(stderr, "the storm needs libfiu's POSIX preload\n");
    return 2;
  }
  const std::string folder = root + "/user";
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
  const std::string file = repository->GetUserFilePath();
  Entries pending;  // this process's changes that no save has stored yet
  Outcome outcome;
  int failedSaves = 0, merges = 0;
  for (int round = 0; round < saves; ++round) {
    if (round % 10 == 9) merges += AnotherProcessSaves(folder, round);
    // 7919 shares no factor with 10000, so the rounds visit every key before one repeats: rounds
    // 1, 2 and 3 change Key07919, Key05838 and Key03757.
    std::string key = KeyName(round * 7919 % 10000);
    // Values from 100000 up cannot equal the ones the file started with, so a change that was not
    // stored always shows.
    SetInt(*repository, key, 100000 + round);
    pending[key] = "int " + std::to_string(100000 + round);
    // Every third round also adds a new key, so saves are checked for insertions as well as
    // changes.
    if (round % 3 == 0) {
      std::string added = "Storm" + std::to_string(round);
      SetInt(*repository, added, round);
      pending[added] = "int " + std::to_string(round);
    }
    // Read after the other process saved, so its change belongs to the content that this save must
    // keep.
    const std::optional<std::string> old = ReadBytes(file);
    const Entries oldEntries = old ? ParseSettings(*old).entries : Entries{};
    Entries wanted = oldEntries;
    // Includes changes from earlier saves that failed: if round 4 fails, its key is still expected
    // in the file after round 5.
    for (const auto& [name, value] : pending) wanted[name] = value;
    Entries before = Snapshot(*repository);

    // The faults cover the save alone. The harness reads and writes files through the same C
    // library, so its own checks would fail at random if they ran before Off.
    fiu.On();
    long status = repository->SaveRepository();
    fiu.Off();

    const std::optional<std::string> now = ReadBytes(file);
    Outcome save;
    SettingsText text = ParseSettings(now.value_or(""));
    // Unchanged bytes pass as the old content. New content is compared by its entries, since only
    // the values are worked out here, not the exact text.
    if (now != old && (!now || !text.complete || text.entries != wanted)) {
      // Neither the old content nor the new: count what it lost.
      save.incomplete = 1;
      for (const auto& [name, value] : oldEntries) {
        auto found = text.entries.find(name);
        // wanted began as a copy of oldEntries, so the lookup by name finds an entry and adds
        // none.
        save.lostKeys += found == text.entries.end() || (found->second != value && found->second != wanted[name]);
      }
      save.Problem(now ? "save " + std::to_string(round) + " left a file that is neither the old nor the new one (" +
                             std::to_string(text.entries.size()) + " keys)"
                       : "save " + std::to_string(round) + " left no file");
    }
    // Separate from the check above, because an intact old file is fine after a reported failure
    // but not after a reported success.
    if (status == 0 && (!now || text.entries != wanted)) {
      save.falseSuccess = 1;
      save.Problem("save " + std::to_string(round) + " reported success without storing its changes");
    }
    // After a failure the changes stay pending, even if the file already holds them; expecting
    // them again does no harm.
    if (status == 0) pending.clear();
    failedSaves += status != 0;
    // The file's entries are accepted too, because a merge may have brought in values the other
    // process wrote.
    CheckValues(before, Snapshot(*repository), text.entries, "after save " + std::to_string(round), save);
    std::vector<std::string> left = Leftovers(folder, {"Velmora.settings"});
    save.leftovers = static_cast<int>(left.size());
    if (!left.empty()) save.Problem("save " + std::to_string(round) + " left " + left.front());
    // Storm searches the log for this prefix, so the two must change together.
    if (save.Broken()) std::fprintf(stderr, "storm: %s\n", save.detail.c_str());
    // save is new in each round, so these sums count every round once.
    outcome.Add(save);
    if (outcome.detail.empty()) outcome.detail = save.detail;
  }

  // The clean save: the file as it was with every pending change, the process reading it all,
  // nothing left behind.
  Entries wanted = ParseSettings(ReadBytes(file).value_or("")).entries;
  for (const auto& [name, value] : pending) wanted[name] = value;
  if (repository->SaveRepository() != 0) {
    outcome.cleanFailed = 1;
    outcome.Problem("the clean save after the storm failed");
  }
  SettingsText last = ParseSettings(ReadBytes(file).value_or(""));
  // Compares the file with what was wanted, then the process with the file. Taking the larger
  // keeps a key missing from both from counting twice.
  int lost = std::max(MissingOrChanged(wanted, last.entries), MissingOrChanged(last.entries, Snapshot(*repository)));
  outcome.lostKeys += lost;
  if (lost)
    outcome.Problem(
        "after the clean save the file or the process lacks values: " + FirstDifference(wanted, last.entries) +
        "; in the process: " + FirstDifference(last.entries, Snapshot(*repository)));
  CheckLeftovers(folder, {"Velmora.settings"}, outcome);

  std::string figures = "saves=" + std::to_string(saves) + " failed_saves=" + std::to_string(failedSaves) +
                        " merges=" + std::to_string(merges) + " keys=" + std::to_string(last.entries.size()) + " " +
                        outcome.Serialize();
  WriteBytes(resultPath, figures + "\n");
  return 0;
}

int Storm(int saves, const std::string& base) {
  const std::string root = base + "/storm", result = base + "/storm-result", log = base + "/storm-log";
  RemoveTree(root);
  std::filesystem::create_directories(root + "/user");
  WriteBytes(root + "/user/Velmora.settings", UserFileText(10000), 0640);
  // Without this, a process that died before writing its result would be judged by the figures of
  // an earlier run.
  std::remove(result.c_str());
  // What fiu-run -x sets up, with the packaged preload libraries; a sanitizer runtime goes first,
  // since it must be loaded before every other library (PreloadOf).
  if (!std::filesystem::exists(kFiuPreload)) {
    std::printf("FAIL [storm] %s is missing: install fiu-utils (./dev's setup does)\n", kFiuPreload);
    return 1;
  }
  Environment environment{{"ZEL_USER_SETTINGS_PATH", root + "/user"},
                          {"ZEL_ADMIN_SETTINGS_PATH", ""},
                          {"LD_PRELOAD", PreloadOf(std::string(kFiuRun) + " " + kFiuPreload)},
                          {"FIU_ENABLE", ""},
                          {"FIU_CTRL_FIFO", ""}};
  // Starts this same program again, because LD_PRELOAD takes effect only when a process is loaded.
  Exit exit = Run({SelfPath(), "storm-run", root, std::to_string(saves), result}, environment, log);
  std::optional<std::string> figures = ReadBytes(result);
  if (exit.status != 0 || !figures) {
    std::printf("FAIL [storm] the stormed process did not finish: %s\n", Tail(log, 4).c_str());
    return 1;
  }
  std::printf("random storm (libfiu, %.0f %% of write, writev, fsync, fdatasync, rename, open, fwrite):\n  %s",
              kProbability * 100, figures->c_str());
  // Skips the storm's own figures. "failed_saves=" does not match, since an underscore follows
  // "failed" there, so the first match is the start of the serialized Outcome.
  Outcome outcome = Outcome::Parse(figures->substr(figures->find("failed=")));
  if (outcome.Broken()) {
    // The saves that broke an invariant, as the stormed process reported them.
    std::istringstream lines(ReadBytes(log).value_or(""));
    // At most ten are shown; the log may also hold other output, which is passed over.
    int shown = 0;
    for (std::string line; std::getline(lines, line) && shown < 10;)
      if (line.rfind("storm: ", 0) == 0) std::printf("FAIL [storm] %s\n", line.substr(7).c_str()), ++shown;
  }
  return outcome.Broken() ? 1 : 0;
}

}  // namespace zel::faults
