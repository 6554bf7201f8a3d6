// Every stored fuzz input (the seed corpus and each input that once broke a check) replayed
// through the fuzzers' own checks, in the normal build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "repository_ops_check.h"
#include "settings_text_check.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path folder = fs::path(ZEL_FUZZ_INPUTS) / kind / target;
    // A target need not have both folders; Replay fails only when the two together hold no file.
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // The order of a directory_iterator is unspecified; sorting gives the same replay order on each
  // machine.
  std::sort(files.begin(), files.end());
  return files;
}

void Replay(const std::string& target, std::string (*check)(const std::uint8_t*, std::size_t)) {
  std::vector<fs::path> files = InputsOf(target);
  // Without this, a wrong folder or target name would leave the loop below nothing to do and the
  // test would pass.
  ASSERT_FALSE(files.empty()) << "no stored inputs for " << target;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // EXPECT rather than ASSERT: a failing input is reported with its path and the rest still run.
    EXPECT_EQ("", check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) << file;
  }
}

TEST(FuzzReplay, SettingsText) { Replay("settings_text", zel::fuzz::CheckSettingsText); }
TEST(FuzzReplay, RepositoryOps) { Replay("repository_ops", zel::fuzz::CheckRepositoryOps); }

}  // namespace
