// watch prints each change as it happens, whoever makes it, one line (or JSON object) per key,
// only for the keys asked, and ends with status 0 on SIGTERM or SIGINT.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

class Watch : public ToolTest {
 protected:
  // Waits until the watcher's output has at least n lines; returns them.
  std::vector<std::string> LinesOnceThere(std::size_t n, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < deadline) {
      lines = Lines(ReadFile(out).value_or(""));
      lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(seen, lines.size())));
      if (lines.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }
  // The watcher has taken its first look once its descriptor exists; a change before that is
  // part of what it started from. A first change it prints tells it is running.
  void Started(pid_t pid) {
    ASSERT_GT(pid, 0);
    for (int n = 1; n < 100; ++n) {
      RunExpecting(0, {"set", "UpdateErrorMS", std::to_string(n)});
      if (!LinesOnceThere(1, std::chrono::milliseconds(100)).empty()) break;
    }
    std::vector<std::string> first = LinesOnceThere(1);
    ASSERT_FALSE(first.empty()) << ReadFile(err).value_or("");
    seen += first.size();  // what follows is what the test does
  }
  static int Stop(pid_t pid, int signal) {
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // A watcher a failed assertion left running goes with the test.
  ~Watch() override {
    if (watcher > 0 && ::waitpid(watcher, nullptr, WNOHANG) == 0) Stop(watcher, SIGKILL);
  }
  pid_t watcher = -1;
  std::string out = scratch / "watch.out", err = scratch / "watch.err";
  std::size_t seen = 0;  // lines of the output before the test's own changes
};

TEST_F(Watch, PrintsEachChangeOfTheKeysAskedAsItHappens) {
  pid_t pid = watcher = Start({"watch", "SnapMode", "TMDeviation", "UpdateErrorMS"}, out, err);
  Started(pid);
  RunExpecting(0, {"set", "SnapMode", "0"});
  ASSERT_EQ(1u, LinesOnceThere(1).size());
  WriteFile(CompanyFile() + ".new", "TMDeviation = double 0.02 locked\nOther = int 1\n");
  std::filesystem::rename(CompanyFile() + ".new", CompanyFile());
  std::vector<std::string> lines = LinesOnceThere(2);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("SnapMode = int 0  user " + UserFile() + ":2", lines[0]);
  EXPECT_EQ("TMDeviation = double 0.02  admin " + CompanyFile() + ":1 locked", lines[1]);
  EXPECT_EQ(0, Stop(pid, SIGTERM));
}

// A lock deployed in the mandatory folder shows as the mandatory layer's, as list and explain say.
TEST_F(Watch, NamesTheMandatoryLayer) {
  pid_t pid = watcher = Start({"watch", "SnapMode", "UpdateErrorMS"}, out, err);
  Started(pid);
  WriteFile(MandatoryFile() + ".new", "SnapMode = int 0 locked\n");
  std::filesystem::rename(MandatoryFile() + ".new", MandatoryFile());
  std::vector<std::string> lines = LinesOnceThere(1);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("SnapMode = int 0  mandatory " + MandatoryFile() + ":1 locked", lines[0]);
  EXPECT_EQ(0, Stop(pid, SIGTERM));
}

// The watch is an observer: a user file removed from outside is news at once (fresh readers now
// get what the admin layers or the defaults give), and the mandatory layer is named by the layer
// that decides, also when the variable names its folder again.
TEST_F(Watch, ReportsTheRemovalOfTheUserFileAsTheFilesSayIt) {
  WriteFile(UserFile(), "TMDeviation = double 0.5\n");
  pid_t pid = watcher = Start({"watch", "TMDeviation", "SnapMode", "UpdateErrorMS"}, out, err,
                              {{"ZEL_ADMIN_SETTINGS_PATH", mandatory.path()}});
  Started(pid);
  std::filesystem::remove(UserFile());
  std::vector<std::string> lines = LinesOnceThere(2);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ((std::vector<std::string>{"TMDeviation (no value)  default", "UpdateErrorMS (no value)  default"}), lines)
      << ReadFile(err).value_or("");
  seen += lines.size();
  WriteFile(MandatoryFile() + ".new", "SnapMode = int 0 locked\n");
  std::filesystem::rename(MandatoryFile() + ".new", MandatoryFile());
  EXPECT_EQ((std::vector<std::string>{"SnapMode = int 0  mandatory " + MandatoryFile() + ":1 locked"}),
            LinesOnceThere(1));
  EXPECT_EQ(0, Stop(pid, SIGTERM));
}

TEST_F(Watch, WritesOneJsonObjectPerChangeAndEndsOnInterrupt) {
  pid_t pid = watcher = Start({"watch", "--json"}, out, err);
  Started(pid);
  auto other = Library();
  int graduation = 7;
  ASSERT_EQ(0, other->WriteSetting("WorkOnSupportHGraduation", &graduation, 1));
  ASSERT_EQ(0, other->SaveRepository());
  std::vector<std::string> lines = LinesOnceThere(1);
  ASSERT_EQ(1u, lines.size());
  auto line = nlohmann::json::parse(lines[0]);
  EXPECT_EQ("WorkOnSupportHGraduation", line["key"]);
  EXPECT_EQ(nlohmann::json::array({7}), line["value"]);
  EXPECT_EQ("int", line["type"]);
  EXPECT_EQ("user", line["origin"]);
  EXPECT_EQ(UserFile(), line["file"]);
  EXPECT_EQ(false, line["locked"]);
  // What declares the key, as list, get and explain give it.
  EXPECT_EQ(true, line["declared"]);
  EXPECT_EQ("ZELSurfacicResourcesInit", line["declaration"]["module"]);
  EXPECT_EQ("int", line["declaration"]["type"]);
  EXPECT_EQ(0, Stop(pid, SIGINT));
}

}  // namespace
}  // namespace zel::test
