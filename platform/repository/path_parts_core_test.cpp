// A path's folder and name as the saver, the admin edits, the layer report and the tool take
// them: the folder a lock, a temporary file or a created folder goes in, so a bare name and a
// file at the root must give a folder that exists ("." and "/"), never an empty string.
#include <gtest/gtest.h>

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

}  // namespace
