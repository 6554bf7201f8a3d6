// Runs the built zelsettings as a child process on temporary settings folders: a user folder
// and two admin folders, company (most authoritative) then site. HOME and XDG_CONFIG_HOME point
// into a scratch folder, so no run can reach the real user's settings.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "zel_test_support.h"

namespace zel::test {

struct ToolRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Lines of text, without their ends.
std::vector<std::string> Lines(const std::string& text);

class ToolTest : public ::testing::Test {
 protected:
  // zelsettings args..., with the folders' variables and the extra variables env.
  ToolRun Run(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env = {}) const;
  // Starts zelsettings args... as Run does, with its output going to those files, and returns
  // at once with its process id (-1 when it cannot start).
  pid_t Start(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
              const std::vector<std::pair<std::string, std::string>>& env = {}) const;
  // The same, asserting the exit status.
  ToolRun RunExpecting(int status, const std::vector<std::string>& args) const;

  std::string AdminPath() const { return company.path() + ":" + site.path(); }
  std::string UserFile() const { return user / "Velmora.settings"; }
  std::string CompanyFile() const { return company / "Velmora.settings"; }
  std::string SiteFile() const { return site / "Velmora.settings"; }
  // The repository on the same folders, opened afresh as the library opens it.
  std::unique_ptr<ZELSettingRepository> Library() const;
  // Runs check on the application's shared controller in a fresh child process on the same
  // folders, as the application would start on them.
  void ExpectInApplication(const std::function<void(ZELHVLSettings&)>& check) const;

  TempDir user;
  TempDir company;
  TempDir site;
  TempDir scratch;
};

}  // namespace zel::test
