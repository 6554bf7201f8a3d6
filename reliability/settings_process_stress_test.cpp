// Eight processes change their own keys of one settings file and save 500 times each, their
// saves interleaved: after every save the file is complete and holds every key that process has
// saved, and at the end every process's last values are there. Nothing is lost to a merge.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using Repo = std::unique_ptr<ZELSettingRepository>;

constexpr int kProcesses = 8;
constexpr int kSaves = 500;
constexpr int kKeysPerProcess = 5;

std::string KeyOf(int process, int key) { return "P" + std::to_string(process) + ".K" + std::to_string(key); }

// The value process p's key k holds after its save number `save` (0-based): each save changes
// one key, round robin, to the save's number.
int ValueAfter(int key, int save) {
  int last = save - ((save - key) % kKeysPerProcess + kKeysPerProcess) % kKeysPerProcess;
  return last >= 0 ? last : -1;
}

// What a reader of the file finds for each key of the process; empty when all is as expected.
// others receives what the file holds of the other processes' progress.
std::string CheckFile(const std::string& folder, const std::string& path, int process, int save, std::string& others) {
  auto text = zel::test::ReadFile(path);
  if (!text) return "the file cannot be read";
  if (text->rfind("# zel-settings 1\n", 0) != 0 || text->back() != '\n') return "the file is incomplete";
  zel::test::DiagnosticCapture bad;
  Repo reader(zel::testing::OpenIsolatedRepository("Velmora", folder.c_str(), ""));
  if (!bad.messages().empty()) return "the file has a bad line: " + bad.messages()[0];
  for (int k = 0; k < kKeysPerProcess; ++k) {
    int expected = ValueAfter(k, save), got = -1;
    reader->ReadSetting(KeyOf(process, k).c_str(), &got, 1);
    if (got != expected)
      return KeyOf(process, k) + " is " + std::to_string(got) + ", expected " + std::to_string(expected);
  }
  others.clear();
  for (int q = 0; q < kProcesses; ++q) {
    ZELUnicodeString value;
    ZELUnicodeString* texts[] = {&value};
    if (q != process && reader->ReadSetting(("P" + std::to_string(q) + ".Text").c_str(), texts, 1) == 0)
      others += std::string(value) + ";";
  }
  return {};
}

TEST(ProcessStress, EightProcessesSavingFiveHundredTimesLoseNoKey) {
  zel::test::TempDir dir;
  std::string file = dir / "Velmora.settings";
  auto start = std::chrono::steady_clock::now();
  int counts[2];  // children report how many of their saves met a save of another process
  ASSERT_EQ(0, pipe(counts));
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      zel::test::DiagnosticCapture quiet;
      Repo repo(zel::testing::OpenIsolatedRepository("Velmora", dir.path().c_str(), ""));
      std::string seen, now;
      std::minstd_rand random(p + 1);
      int interleaved = 0;
      for (int save = 0; save < kSaves; ++save) {
        int value = save;
        ZELUnicodeString text(("saved " + std::to_string(save)).c_str());
        const ZELUnicodeString* texts[] = {&text};
        if (repo->WriteSetting(KeyOf(p, save % kKeysPerProcess).c_str(), &value, 1) != 0 ||
            repo->WriteSetting(("P" + std::to_string(p) + ".Text").c_str(), texts, 1) != 0) {
          std::fprintf(stderr, "process %d: a write failed\n", p);
          _exit(1);
        }
        if (repo->SaveRepository() != 0) {
          std::fprintf(stderr, "process %d: save %d failed: %s\n", p, save,
                       quiet.messages().empty() ? "" : quiet.messages().back().c_str());
          _exit(1);
        }
        std::string problem = CheckFile(dir.path(), file, p, save, now);
        if (!problem.empty()) {
          std::fprintf(stderr, "process %d after save %d: %s\n", p, save, problem.c_str());
          _exit(1);
        }
        if (save > 0 && now != seen) ++interleaved;
        seen = now;
        // A pause as between a user's changes: without it a process retakes the lock at once
        // while the others back off, and the saves hardly interleave.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
      }
      _exit(::write(counts[1], &interleaved, sizeof interleaved) == sizeof interleaved ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process failed (status " << status << ")";
  }
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int interleaved = 0;
  for (int p = 0; p < kProcesses; ++p) {
    int n = 0;
    ASSERT_EQ(static_cast<ssize_t>(sizeof n), ::read(counts[0], &n, sizeof n));
    interleaved += n;
  }
  ::close(counts[0]);
  ::close(counts[1]);
  std::printf("%d processes x %d saves in %.1f s; %d saves came after another process's save\n", kProcesses, kSaves,
              seconds, interleaved);
  // Without interleaving the test would prove nothing about merging.
  EXPECT_GT(interleaved, kSaves);

  Repo all(zel::testing::OpenIsolatedRepository("Velmora", dir.path().c_str(), ""));
  int lost = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kKeysPerProcess; ++k) {
      int got = -1;
      all->ReadSetting(KeyOf(p, k).c_str(), &got, 1);
      if (got != ValueAfter(k, kSaves - 1)) ++lost;
    }
    ZELUnicodeString text;
    ZELUnicodeString* texts[] = {&text};
    all->ReadSetting(("P" + std::to_string(p) + ".Text").c_str(), texts, 1);
    if (!(text == ("saved " + std::to_string(kSaves - 1)).c_str())) ++lost;
  }
  EXPECT_EQ(0, lost) << "keys lost or stale out of " << kProcesses * (kKeysPerProcess + 1);
}

}  // namespace
