// The lockdown model (lockdown_model.h) on seeded, replayable random sequences. Replay one with
// ZEL_LOCKDOWN_SEED=<seed> (and ZEL_LOCKDOWN_STEPS=<steps>); the failure names the seed and
// the steps before it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lockdown_model.h"

namespace {

constexpr int kStepBytes = 64;  // more than a step decodes: every step gets fresh bytes

zel::fuzz::LockdownRun Play(std::uint64_t seed, int steps) {
  std::mt19937_64 random(seed);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(steps) * kStepBytes);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return zel::fuzz::PlayLockdown(bytes.data(), bytes.size(), steps);
}

// Every step forks; under AddressSanitizer a fork copies the page tables of its shadow memory and
// costs ten times as much, so that build plays a shorter sequence (the default build plays all).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultSteps = 1500;
#else
constexpr int kDefaultSteps = 10000;
#endif

int Steps() {
  const char* steps = std::getenv("ZEL_LOCKDOWN_STEPS");
  return steps ? std::atoi(steps) : kDefaultSteps;
}

// Saves flush to disk: a memory file system, where there is one, keeps that from ruling the time.
void OnAMemoryFileSystem() {
  if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
}

TEST(LockdownModel, EveryLockedGetterGivesTheMandatoryValueAfterEveryStep) {
  OnAMemoryFileSystem();
  std::vector<std::uint64_t> seeds = {20260101};
  if (const char* seed = std::getenv("ZEL_LOCKDOWN_SEED")) seeds = {std::strtoull(seed, nullptr, 10)};
  for (std::uint64_t seed : seeds) {
    const int steps = Steps();
    zel::fuzz::LockdownRun run = Play(seed, steps);
    EXPECT_EQ("", run.problem) << "seed " << seed << ", step " << run.steps;
    EXPECT_EQ(steps, run.steps) << "seed " << seed;
    std::cout << "seed " << seed << ": " << run.steps << " steps\n";
  }
}

// The fuzzer's stored inputs, replayed through the same check.
TEST(LockdownModel, StoredFuzzInputsHold) {
  OnAMemoryFileSystem();
  namespace fs = std::filesystem;
  int replayed = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path folder = fs::path(ZEL_FUZZ_INPUTS) / kind / "lockdown";
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ("", zel::fuzz::CheckLockdown(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
          << entry.path();
      ++replayed;
    }
  }
  EXPECT_LT(0, replayed);
}

}  // namespace
