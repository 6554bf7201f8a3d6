// What the shipped libraries carry of the test library: nothing. No symbol of it, exported or
// internal, so that no program can declare a prototype and reach a seam (move the mandatory
// layer, fail a file call, observe calls); no global of a seam; and no installed header that
// names one. The test builds of the libraries, which every other test links, are where the
// seams live.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zel_test_support.h"

namespace {

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream stream(list);
  for (std::string part; std::getline(stream, part, ':');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// The lines of a command's output that hold one of the words.
std::vector<std::string> LinesHolding(const std::string& command, const std::vector<std::string>& words) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  EXPECT_NE(nullptr, pipe) << command;
  std::vector<std::string> found;
  if (!pipe) return found;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()))
    for (const std::string& word : words)
      if (std::string(line).find(word) != std::string::npos) found.emplace_back(line);
  return found;
}

// What names a seam: the test library's namespaces and calls, and the allocation seam's old name.
const std::vector<std::string> kSeamWords = {
    "zel::testing", "zel::seams", "AllocationShouldFail", "ZELSettingRepositoryAccess", "TestAccess", "FailFileCall"};

TEST(ShippedLibraries, HoldNoSymbolOfATestSeam) {
  const std::vector<std::string> libraries = Split(ZEL_SHIPPED_LIBRARIES);
  ASSERT_EQ(3u, libraries.size());
  for (const std::string& library : libraries) {
    // Every symbol the file holds, exported or not (the build keeps its symbol table), demangled.
    const std::vector<std::string> all = LinesHolding("nm -C '" + library + "' 2>&1", kSeamWords);
    EXPECT_EQ(std::vector<std::string>{}, all) << library;
    const std::vector<std::string> exported = LinesHolding("nm -DC --defined-only '" + library + "'", kSeamWords);
    EXPECT_EQ(std::vector<std::string>{}, exported) << library;
    // nm read the file: its interface is there.
    EXPECT_FALSE(LinesHolding("nm -DC --defined-only '" + library + "'", {"ZEL"}).empty()) << library;
  }
}

// The same look finds the seams where they are.
TEST(ShippedLibraries, TheirTestBuildsHoldTheSeams) {
  const std::vector<std::string> libraries = Split(ZEL_TEST_BUILD_LIBRARIES);
  ASSERT_EQ(2u, libraries.size());  // the platform's and the controller's
  for (const std::string& library : libraries)
    EXPECT_FALSE(LinesHolding("nm -DC --defined-only '" + library + "'", {"zel::testing::"}).empty()) << library;
}

TEST(ShippedLibraries, InstalledHeadersNameNoTestSeam) {
  const std::vector<std::string> headers = Split(ZEL_PUBLIC_HEADERS);
  ASSERT_GT(headers.size(), 20u);
  std::vector<std::string> words = kSeamWords;
  words.insert(words.end(), {"ZEL_TEST_SEAMS", "test seam", "test_seam"});
  for (const std::string& header : headers) {
    const std::optional<std::string> text = zel::test::ReadFile(header);
    ASSERT_TRUE(text.has_value()) << header;
    for (const std::string& word : words) EXPECT_EQ(std::string::npos, text->find(word)) << header << ": " << word;
  }
}

}  // namespace
