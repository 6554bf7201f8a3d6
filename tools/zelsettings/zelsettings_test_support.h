// Runs the built zelsettings as a child process on temporary settings folders: a user folder,
// two admin folders, company (most authoritative) then site, and a mandatory folder ahead of
// them. HOME and XDG_CONFIG_HOME point into a scratch folder, so no run can reach the real user's
// settings. The mandatory folder reaches the child through the library's test seam: the tests run
// the tool's build with the seams (main_with_test_seams.cpp), never the environment.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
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

using Variables = std::vector<std::pair<std::string, std::string>>;

// How a run differs from the usual one.
struct RunOptions {
  Variables env;                              // extra variables
  std::vector<std::string> unset;             // variables the child does not get
  std::string output;                         // a file in place of the captured standard output
  int lockTimeoutMs = 0;                      // how long a save waits for its lock, when not 0
  bool installed = false;                     // the tool as installed: no test seams, the build's mandatory folder
  std::string program;                        // another program, run with the args as they are
  std::optional<mode_t> umask;                // the child's umask
  std::optional<std::pair<uid_t, gid_t>> as;  // the user and group the child runs as (needs root)
  std::optional<std::string> input;           // standard input through a pipe, in place of /dev/null
};

// A child started by ToolTest::Start; Finish waits for it.
class RunningTool {
 public:
  RunningTool(pid_t pid, std::string outPath, std::string errPath)
      : pid_(pid), outPath_(std::move(outPath)), errPath_(std::move(errPath)) {}
  RunningTool(RunningTool&& other) noexcept
      : pid_(std::exchange(other.pid_, 0)), outPath_(std::move(other.outPath_)), errPath_(std::move(other.errPath_)) {}
  RunningTool& operator=(RunningTool&&) = delete;
  ~RunningTool() { Finish(); }
  // What the child has written on stderr so far.
  std::string ErrorsSoFar() const;
  ToolRun Finish();

 private:
  pid_t pid_;
  std::string outPath_, errPath_;
};

class ToolTest : public ::testing::Test {
 protected:
  // zelsettings args..., with the folders' variables and the extra variables env.
  ToolRun Run(const std::vector<std::string>& args, const Variables& env = {}) const;
  ToolRun Run(const std::vector<std::string>& args, const RunOptions& options) const;
  RunningTool Start(const std::vector<std::string>& args, const RunOptions& options) const;
  // Starts zelsettings args... as Run does, with its output going to those files, and returns
  // at once with its process id (-1 when it cannot start).
  pid_t Start(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
              const Variables& env = {}) const;
  // The same, asserting the exit status.
  ToolRun RunExpecting(int status, const std::vector<std::string>& args) const;

  std::string AdminPath() const { return company.path() + ":" + site.path(); }
  std::string UserFile() const { return user / "Velmora.settings"; }
  std::string CompanyFile() const { return company / "Velmora.settings"; }
  std::string SiteFile() const { return site / "Velmora.settings"; }
  std::string MandatoryFile() const { return mandatory / "Velmora.settings"; }
  // The repository on the same folders, opened afresh as the library opens it.
  std::unique_ptr<ZELSettingRepository> Library() const;
  // Runs check on the application's shared controller in a fresh child process on the same
  // folders, as the application would start on them (env: variables to set, or with a null
  // value to remove, in the child).
  void ExpectInApplication(const std::function<void(ZELHVLSettings&)>& check,
                           const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {}) const;

  TempDir user;
  TempDir company;
  TempDir site;
  TempDir mandatory;
  TempDir scratch;
  // The declaration folder of every run ($ZEL_SCHEMA_PATH): the catalogue's declaration, as
  // installed, and whatever a test adds.
  TempDir schemas;
  void SetUp() override;
  // No declaration at all, as before any was installed: no key is a mistake for not being declared.
  void WithoutDeclarations() const;

 private:
  pid_t Spawn(const std::vector<std::string>& args, const RunOptions& options, const std::string& outPath,
              const std::string& errPath) const;
};

}  // namespace zel::test
