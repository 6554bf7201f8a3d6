// Kills during saves: a child saves a 10,000-key file in a loop, one change a save, and is killed
// (SIGKILL) at a random moment of a save, timed by the save before it. After each kill the file
// must be complete; then another process changes a key and saves cleanly, and that save must
// leave nothing but the settings file and its lock and lose nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "fault_outcome.h"
#include "fault_scenarios.h"
#include "fault_sweep.h"
#include "repository_values.h"
#include "zel_test_seams.h"

namespace zel::faults {

namespace {

constexpr int kKeys = 10000;

// The saver: one byte on the pipe as each save starts.
[[noreturn]] void SaveForever(const std::string& folder, int signal, int round) {
  std::unique_ptr<ZELSettingRepository> saver(zel::testing::OpenIsolatedRepository("Velmora", folder.c_str(), ""));
  for (int n = 0;; ++n) {
    SetInt(*saver, KeyName(n % kKeys), round * 100000 + n);
    if (::write(signal, "s", 1) != 1) _exit(1);
    saver->SaveRepository();
  }
}

}  // namespace

int Kills(int kills, const std::string& base) {
  const std::string folder = base + "/kills/user", file = folder + "/Velmora.settings";
  RemoveTree(base + "/kills");
  std::filesystem::create_directories(folder);
  WriteBytes(file, UserFileText(kKeys), 0640);
  std::mt19937 random(20261224);
  int leftBehind = 0, temporaries = 0;
  Outcome outcome;
  for (int kill = 0; kill < kills; ++kill) {
    int pipe[2];
    if (::pipe(pipe) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
      ::close(pipe[0]);
      SaveForever(folder, pipe[1], kill);
    }
    ::close(pipe[1]);
    // Two saves to time one, then the kill at a random moment of the third.
    char c;
    bool started = ::read(pipe[0], &c, 1) == 1;
    auto first = std::chrono::steady_clock::now();
    started = started && ::read(pipe[0], &c, 1) == 1;
    auto save = std::chrono::steady_clock::now() - first;
    started = started && ::read(pipe[0], &c, 1) == 1;
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(save).count());
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipe[0]);
    if (!started) {
      outcome.crashed += 1;
      outcome.Problem("the saver stopped before it was killed");
      continue;
    }

    std::vector<std::string> left = Leftovers(folder, {"Velmora.settings"});
    for (const std::string& name : FilesUnder(folder)) temporaries += name.find(".tmp") != std::string::npos;
    leftBehind += !left.empty();
    SettingsText text = ParseSettings(ReadBytes(file).value_or(""));
    int keys = 0;
    for (int i = 0; i < kKeys; ++i) keys += text.entries.contains(KeyName(i));
    if (!text.complete || keys != kKeys) {
      outcome.incomplete += 1;
      outcome.lostKeys += kKeys - keys;
      outcome.Problem("kill " + std::to_string(kill) + " left an incomplete file: " + std::to_string(keys) + " keys" +
                      (text.complete ? "" : "; " + text.problem));
    }

    // The next save, by another process: it cleans up and loses nothing.
    std::unique_ptr<ZELSettingRepository> next(zel::testing::OpenIsolatedRepository("Velmora", folder.c_str(), ""));
    Entries before = Snapshot(*next);
    SetInt(*next, "ZAfterKill", kill);
    before["ZAfterKill"] = "int " + std::to_string(kill);
    if (next->SaveRepository() != 0) {
      outcome.cleanFailed += 1;
      outcome.Problem("the save after kill " + std::to_string(kill) + " failed");
    }
    Entries after = ParseSettings(ReadBytes(file).value_or("")).entries;
    int lost = MissingOrChanged(before, after);
    outcome.lostKeys += lost;
    if (lost)
      outcome.Problem("the save after kill " + std::to_string(kill) + " lost " + std::to_string(lost) + " keys");
    CheckLeftovers(folder, {"Velmora.settings"}, outcome);
  }
  std::printf(
      "kills during 10,000-key saves: %d SIGKILLs; %d left a file besides the settings file and its lock "
      "(%d temporary files in all); after them: %d incomplete files, %d lost keys, %d files left by the next "
      "save, %d next saves failed\n",
      kills, leftBehind, temporaries, outcome.incomplete, outcome.lostKeys, outcome.leftovers, outcome.cleanFailed);
  if (outcome.Broken()) std::printf("FAIL [kills] %s\n", outcome.detail.c_str());
  return outcome.Broken() ? 1 : 0;
}

}  // namespace zel::faults
