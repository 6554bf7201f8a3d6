#include "zelsettings_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "zel_test_seams.h"

extern char** environ;

namespace zel::test {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

pid_t ToolTest::Start(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                      const std::vector<std::pair<std::string, std::string>>& env) const {
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e; ++e) {
    const char* equals = std::strchr(*e, '=');
    if (equals) variables[std::string(*e, static_cast<std::size_t>(equals - *e))] = equals + 1;
  }
  variables["ZEL_USER_SETTINGS_PATH"] = user.path();
  variables["ZEL_ADMIN_SETTINGS_PATH"] = AdminPath();
  variables["HOME"] = scratch.path();
  variables["XDG_CONFIG_HOME"] = scratch / "config";
  for (const auto& [name, value] : env) variables[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{ZELSETTINGS_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(spawned);
    return -1;
  }
  return pid;
}

ToolRun ToolTest::Run(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env) const {
  const std::string outPath = scratch / "stdout", errPath = scratch / "stderr";
  ToolRun run;
  pid_t pid = Start(args, outPath, errPath, env);
  if (pid < 0) return run;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "lost the child " << pid;
    return run;
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  run.out = ReadFile(outPath).value_or("");
  run.err = ReadFile(errPath).value_or("");
  return run;
}

ToolRun ToolTest::RunExpecting(int status, const std::vector<std::string>& args) const {
  ToolRun run = Run(args);
  std::string command;
  for (const std::string& arg : args) command += " " + arg;
  EXPECT_EQ(status, run.status) << "zelsettings" << command << "\nstdout:\n" << run.out << "stderr:\n" << run.err;
  return run;
}

std::unique_ptr<ZELSettingRepository> ToolTest::Library() const {
  return std::unique_ptr<ZELSettingRepository>(
      zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), AdminPath().c_str()));
}

void ToolTest::ExpectInApplication(const std::function<void(ZELHVLSettings&)>& check) const {
  ZEL_EXPECT_IN_CHILD([&] {
    setenv("ZEL_USER_SETTINGS_PATH", user.path().c_str(), 1);
    setenv("ZEL_ADMIN_SETTINGS_PATH", AdminPath().c_str(), 1);
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, settings);
    check(*settings);
  });
}

}  // namespace zel::test
