// Four threads write, roll back, reset, commit, save and refresh one repository while another
// process saves keys of its own into the same file. The calls that change values in memory are
// made one at a time (under the test's lock, which orders them as they took effect) and applied
// to the sequential model of a repository as well; saves and refreshes run beside them at any
// moment. Reads under that lock must give the model's values at every step; at each quiet point
// (the threads joined, the other process paused), after a save, the file's text, a fresh reader,
// this process and the model agree, and nothing is pending. Seeded, a bounded number of rounds;
// run under ThreadSanitizer in CI.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ZELSettingRepository.h"
#include "repository_model.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using Repo = std::unique_ptr<ZELSettingRepository>;
using zel::fuzz::RepositoryModel;
using zel::settings::Value;
using zel::settings::ValueType;

constexpr int kThreads = 4;
constexpr int kRounds = 120;
constexpr int kCallsPerThread = 20;
constexpr int kOurKeys = 6;
constexpr int kTheirKeys = 3;
constexpr unsigned kSeed = 20240611;

std::string OurKey(int k) { return "Ours" + std::to_string(k); }
std::string TheirKey(int k) { return "Theirs" + std::to_string(k); }

Repo OpenIn(const std::string& folder) {
  return Repo(zel::testing::OpenIsolatedRepository("Velmora", folder.c_str(), ""));
}

std::optional<int> Read(ZELSettingRepository& r, const std::string& key) {
  int v = 0;
  if (r.ReadSetting(key.c_str(), &v, 1) != 0) return std::nullopt;
  return v;
}

std::optional<int> ModelValue(const RepositoryModel& model, const std::string& key) {
  const Value* value = model.Resolve(key);
  if (!value) return std::nullopt;
  return static_cast<int>(value->IntAt(0));
}

std::string Text(std::optional<int> v) { return v ? std::to_string(*v) : "none"; }

// The other process: on 'r' it saves its own keys, one changed per save, until 's'; then it
// reports the values it saved (so that the parent knows every value those keys may hold) and
// waits for the next round. A byte 'q', or the pipe closed, ends it.
[[noreturn]] void OtherProcess(const std::string& folder, int commands, int reports) {
  zel::test::DiagnosticCapture quiet;  // conflicts with the resets of the parent
  Repo r = OpenIn(folder);
  int next = 1000;
  for (;;) {
    char command = 0;
    if (::read(commands, &command, 1) != 1 || command != 'r') _exit(0);
    std::vector<int> saved;
    for (int save = 0;; ++save) {
      struct pollfd p = {commands, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) break;
      int value = next++;
      int key = save % kTheirKeys;
      if (r->WriteSetting(TheirKey(key).c_str(), &value, 1) != 0 || r->SaveRepository() != 0) _exit(3);
      saved.push_back(value);
      // A pause, so that the lock is free most of the time: the saves of this process meet the
      // other's, but do not queue behind them.
      ::usleep(2000);
    }
    if (::read(commands, &command, 1) != 1 || command != 's') _exit(4);
    int count = static_cast<int>(saved.size());
    if (::write(reports, &count, sizeof count) != sizeof count) _exit(5);
    for (int value : saved)
      if (::write(reports, &value, sizeof value) != sizeof value) _exit(5);
  }
}

// The entries of the file's text, as "key" -> "int value" lines give them.
std::map<std::string, int> FileEntries(const std::string& path) {
  std::map<std::string, int> entries;
  std::string text = zel::test::ReadFile(path).value_or("");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    char key[64];
    int value;
    if (line.empty() || line[0] == '#') continue;
    if (std::sscanf(line.c_str(), "%63s = int %d", key, &value) == 2)
      entries[key] = value;
    else
      entries["<bad line: " + line + ">"] = 0;
  }
  return entries;
}

struct Shared {
  explicit Shared(ZELSettingRepository* r) : repository(r) {}
  ZELSettingRepository* repository;
  std::mutex order;  // the memory calls one at a time, in the order they take effect
  RepositoryModel model;
  std::mutex problemsLock;
  std::vector<std::string> problems;
  long saves = 0, refreshes = 0;

  void Problem(const std::string& what) {
    std::lock_guard<std::mutex> lock(problemsLock);
    if (problems.size() < 10) problems.push_back(what);
  }
};

void Work(Shared& shared, std::minstd_rand random) {
  ZELSettingRepository& r = *shared.repository;
  for (int call = 0; call < kCallsPerThread; ++call) {
    int pick = static_cast<int>(random() % 100);
    std::string key = OurKey(static_cast<int>(random() % kOurKeys));
    if (pick < 16) {
      if (long status = r.SaveRepository()) shared.Problem("a save failed: " + std::to_string(status));
      if (std::string problem = zel::testing::RepositoryInvariantProblem(r); !problem.empty())
        shared.Problem("after a save: " + problem);
      std::lock_guard<std::mutex> lock(shared.problemsLock);
      ++shared.saves;
      continue;
    }
    if (pick < 26) {
      if (long status = r.Refresh(nullptr, nullptr)) shared.Problem("a refresh failed: " + std::to_string(status));
      if (std::string problem = zel::testing::RepositoryInvariantProblem(r); !problem.empty())
        shared.Problem("after a refresh: " + problem);
      std::lock_guard<std::mutex> lock(shared.problemsLock);
      ++shared.refreshes;
      continue;
    }
    std::lock_guard<std::mutex> lock(shared.order);
    RepositoryModel& model = shared.model;
    if (pick < 56) {
      int value = static_cast<int>(random() % 3);  // few values: keys are often set back
      if (r.WriteSetting(key.c_str(), &value, 1) != 0) shared.Problem("a write of " + key + " failed");
      model.Write(key, Value::Number(ValueType::Int, value), false);
    } else if (pick < 62) {
      r.ResetToAdminValues();
      model.ResetToAdminValues();
    } else if (pick < 72) {
      r.Commit();
      model.Commit();
    } else if (pick < 84) {
      r.Rollback();
      model.Rollback();
    } else {
      std::optional<int> seen = Read(r, key), expected = ModelValue(model, key);
      if (seen != expected)
        shared.Problem(key + " reads " + Text(seen) + " where the calls made so far give " + Text(expected));
    }
    // The repository's own invariants hold after every call, whatever saves and refreshes run
    // beside it (the check waits for them).
    if (std::string problem = zel::testing::RepositoryInvariantProblem(r); !problem.empty())
      shared.Problem("after a call: " + problem);
  }
}

TEST(RepositoryThreadsModel, FileReaderProcessAndModelAgreeAtEveryQuietPoint) {
  zel::test::TempDir dir;
  const std::string file = dir / "Velmora.settings";
  std::string initial = "# zel-settings 1\n";
  for (int k = 0; k < kOurKeys; ++k) initial += OurKey(k) + " = int 0\n";
  zel::test::WriteFile(file, initial);

  // The other process is made before any thread or repository of this one.
  int commands[2], reports[2];
  ASSERT_EQ(0, ::pipe(commands));
  ASSERT_EQ(0, ::pipe(reports));
  pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::close(commands[1]);
    ::close(reports[0]);
    OtherProcess(dir.path(), commands[0], reports[1]);
  }
  ::close(commands[0]);
  ::close(reports[1]);

  zel::test::DiagnosticCapture diagnostics;  // conflicts: a reset here against the other's saves
  Repo r = OpenIn(dir.path());
  Shared shared(r.get());
  shared.model.LoadUserFile(initial);
  std::set<int> theirValues;
  std::minstd_rand seeds(kSeed);
  int rounds = 0;
  for (int round = 0; round < kRounds && shared.problems.empty(); ++round, ++rounds) {
    ASSERT_EQ(1, ::write(commands[1], "r", 1));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(Work, std::ref(shared), std::minstd_rand(seeds()));
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(1, ::write(commands[1], "s", 1));
    int count = 0;
    ASSERT_EQ(static_cast<ssize_t>(sizeof count), ::read(reports[0], &count, sizeof count)) << "round " << round;
    for (int i = 0; i < count; ++i) {
      int value;
      ASSERT_EQ(static_cast<ssize_t>(sizeof value), ::read(reports[0], &value, sizeof value));
      theirValues.insert(value);
    }

    // The quiet point.
    const RepositoryModel& model = shared.model;
    for (int k = 0; k < kOurKeys; ++k)
      EXPECT_EQ(ModelValue(model, OurKey(k)), Read(*r, OurKey(k))) << OurKey(k) << " before the save, round " << round;
    ASSERT_EQ(0, r->SaveRepository()) << "round " << round;
    EXPECT_EQ(0, r->HasUnsavedChanges()) << "round " << round;
    EXPECT_EQ("", zel::testing::RepositoryInvariantProblem(*r)) << "round " << round;
    std::map<std::string, int> entries = FileEntries(file);
    Repo fresh = OpenIn(dir.path());
    for (int k = 0; k < kOurKeys; ++k) {
      const std::string key = OurKey(k);
      std::optional<int> expected = ModelValue(model, key);
      auto inFile = entries.find(key);
      std::optional<int> written = inFile == entries.end() ? std::nullopt : std::optional(inFile->second);
      EXPECT_EQ(expected, written) << key << " in the file, round " << round;
      EXPECT_EQ(expected, Read(*fresh, key)) << key << " to a fresh reader, round " << round;
      EXPECT_EQ(expected, Read(*r, key)) << key << " in this process, round " << round;
    }
    for (int k = 0; k < kTheirKeys; ++k) {
      const std::string key = TheirKey(k);
      std::optional<int> here = Read(*r, key);
      EXPECT_EQ(here, Read(*fresh, key)) << key << ", round " << round;
      auto inFile = entries.find(key);
      EXPECT_EQ(here, inFile == entries.end() ? std::nullopt : std::optional(inFile->second))
          << key << ", round " << round;
      EXPECT_TRUE(!here || theirValues.contains(*here)) << key << " holds " << *here << ", which nobody wrote";
    }
    for (const auto& [key, value] : entries)
      EXPECT_TRUE(key.rfind("Ours", 0) == 0 || key.rfind("Theirs", 0) == 0) << "the file holds " << key;
    ASSERT_EQ(0, r->Refresh(nullptr, nullptr));
    for (int k = 0; k < kOurKeys; ++k)
      EXPECT_EQ(ModelValue(model, OurKey(k)), Read(*r, OurKey(k))) << OurKey(k) << " after a refresh, round " << round;
    if (::testing::Test::HasFailure()) break;
  }
  for (const std::string& problem : shared.problems) ADD_FAILURE() << problem;
  ::close(commands[1]);
  int status = 0;
  ASSERT_EQ(other, ::waitpid(other, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process failed: " << status;
  std::printf("%d rounds of %d threads x %d calls (%ld saves, %ld refreshes here; %zu saves of the other process)\n",
              rounds, kThreads, kCallsPerThread, shared.saves, shared.refreshes, theirValues.size());
}

}  // namespace
