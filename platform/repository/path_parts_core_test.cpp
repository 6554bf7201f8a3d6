// A path's folder and name as the saver, the admin edits, the layer report and the tool take
// them: the folder a lock, a temporary file or a created folder goes in, so a bare name and a
// file at the root must give a folder that exists ("." and "/"), never an empty string.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "path_parts.h"

namespace {

TEST(PathParts, FolderAndNameOfEveryShapeOfPath) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"/etc/zel/settings/Velmora.settings", "/etc/zel/settings", "Velmora.settings"},
      {"relative/admin/Velmora.settings", "relative/admin", "Velmora.settings"},
      {"Velmora.settings", ".", "Velmora.settings"},
      {"/Velmora.settings", "/", "Velmora.settings"},
      {"/", "/", ""},
      {"/etc/zel/", "/etc/zel", ""},
      {"./Velmora.settings", ".", "Velmora.settings"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.folder, zel::settings::FolderOf(c.path)) << c.path;
    EXPECT_EQ(c.name, zel::settings::BaseNameOf(c.path)) << c.path;
  }
}

// The library tells a user file from an admin file by their normal paths before it resolves any
// link: the answer must be the standard lexical normalisation's (without its trailing '/').
TEST(PathParts, LexicallyNormalAgreesWithTheStandardForEveryShapeOfPath) {
  const char* paths[] = {"/etc/zel/settings/Velmora.settings",
                         "/etc/./zel//settings/",
                         "/etc/zel/../zel/a",
                         "/..",
                         "/../..",
                         "/../etc",
                         "//",
                         "/",
                         ".",
                         "./",
                         "..",
                         "../..",
                         "a/..",
                         "a/../..",
                         "a/b/../../..",
                         "../a/./b/..",
                         "a//b///c/",
                         "./a/./",
                         "/a/b/c/../../../..",
                         "a/.b/..c",
                         "a/...",
                         "/x/y/./../../z",
                         "rel",
                         "rel/"};
  for (const char* path : paths) {
    std::string expected = std::filesystem::path(path).lexically_normal().string();
    while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
    if (expected.empty()) expected = ".";
    EXPECT_EQ(expected, zel::settings::LexicallyNormal(path)) << path;
  }
}

}  // namespace
