/*
 * Turns a list of arguments into a child process and collects what it did. Run is Start followed
 * by Finish, and both forms of Start go through Spawn, which prepares environment and arguments,
 * then forks and executes. Output goes to files, so a child can write much without anyone reading;
 * Finish reads them after the child has ended. Those files have fixed names in the scratch folder
 * and are emptied at each start, so finish one captured run before starting the next. Library and
 * ExpectInApplication open the same folders without the tool.
 */
#include "zelsettings_test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "zel_test_seams.h"

extern char** environ;

namespace zel::test {

// "a\n\nb\n" gives "a", "", "b": empty lines count, a final newline adds none, and a last line
// without one is kept. Empty text gives no lines.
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

ToolRun ToolTest::Run(const std::vector<std::string>& args, const Variables& env) const {
  RunOptions options;
  options.env = env;
  return Run(args, options);
}

ToolRun ToolTest::Run(const std::vector<std::string>& args, const RunOptions& options) const {
  return Start(args, options).Finish();
}

RunningTool ToolTest::Start(const std::vector<std::string>& args, const RunOptions& options) const {
  const std::string outPath = options.output.empty() ? scratch / "stdout" : options.output;
  const std::string errPath = scratch / "stderr";
  // With options.output the path handed on is empty, which tells Finish not to read that file
  // back; ToolRun::out then stays empty.
  return {Spawn(args, options, outPath, errPath), options.output.empty() ? outPath : std::string(), errPath};
}

// Gives a bare process id, so the caller has to wait for the child itself.
pid_t ToolTest::Start(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                      const Variables& env) const {
  RunOptions options;
  options.env = env;
  return Spawn(args, options, outPath, errPath);
}

pid_t ToolTest::Spawn(const std::vector<std::string>& args, const RunOptions& options, const std::string& outPath,
                      const std::string& errPath) const {
  // A map, so that each later assignment replaces the inherited value and the child gets one entry
  // per name.
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e; ++e) {
    const char* equals = std::strchr(*e, '=');
    if (equals) variables[std::string(*e, static_cast<std::size_t>(equals - *e))] = equals + 1;
  }
  variables["ZEL_USER_SETTINGS_PATH"] = user.path();
  variables["ZEL_ADMIN_SETTINGS_PATH"] = AdminPath();
  variables["HOME"] = scratch.path();
  variables["XDG_CONFIG_HOME"] = scratch / "config";
  variables["ZEL_SCHEMA_PATH"] = schemas.path();
  // Comes after the folders' variables so that a test can override them; unset is applied last and
  // wins over both.
  for (const auto& [name, value] : options.env) variables[name] = value;
  for (const std::string& name : options.unset) variables.erase(name);
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers refer into entries, which must not grow from here on. This is all done before
  // fork, since allocating memory in the child may not be safe.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings;
  if (!options.program.empty()) {
    argStrings = {options.program};
  } else if (options.installed) {
    argStrings = {ZELSETTINGS_BINARY};
  } else {
    argStrings = {ZELSETTINGS_SEAMED_BINARY, "--test-mandatory-folder", mandatory.path()};
    if (options.lockTimeoutMs)
      argStrings.insert(argStrings.end(), {"--test-lock-timeout", std::to_string(options.lockTimeoutMs)});
  }
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Input is written whole before the child reads it, so it must fit the pipe's buffer.
  int pipeEnds[2] = {-1, -1};
  // 65536 bytes still pass and 65537 are refused, before a pipe is made.
  if (options.input && (options.input->size() > 65536 || pipe(pipeEnds) < 0)) {
    ADD_FAILURE() << "cannot give the child " << options.input->size() << " bytes of input";
    return -1;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The child: only calls that are safe after fork until exec.
    int in = options.input ? pipeEnds[0] : open("/dev/null", O_RDONLY);
    // If the child kept this end, it would never see the end of its own input.
    if (options.input) close(pipeEnds[1]);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 126 means the set-up failed and 127 below that the program could not be executed;
    // Finish reports both as ordinary exit statuses.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    // Set after the output files are open, so it affects only what the program itself creates.
    if (options.umask) umask(*options.umask);
    // The user goes last: once setuid has given up root, the groups could no longer be changed.
    if (options.as && (setgroups(0, nullptr) < 0 || setgid(options.as->second) < 0 || setuid(options.as->first) < 0))
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(errno);
  if (options.input) {
    // The read end stays open here until the input is written, so the write cannot fail on a
    // child that has already ended.
    if (pid > 0 &&
        write(pipeEnds[1], options.input->data(), options.input->size()) != static_cast<ssize_t>(options.input->size()))
      ADD_FAILURE() << "cannot write the child's input: " << std::strerror(errno);
    // Closing the last write end is what gives the child its end of input.
    close(pipeEnds[1]);
    close(pipeEnds[0]);
  }
  return pid;
}

// The child creates the file itself, so just after Start it may not exist yet; that reads as no
// errors.
std::string RunningTool::ErrorsSoFar() const { return ReadFile(errPath_).value_or(""); }

// Waits once. Later calls, the destructor's included, find pid_ at 0 and return a ToolRun with
// status -1.
ToolRun RunningTool::Finish() {
  ToolRun run;
  // This also keeps 0 and -1 from waitpid, which would take them to mean other children.
  if (pid_ <= 0) return run;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) {
    ADD_FAILURE() << "lost the child " << pid_;
    return run;
  }
  pid_ = 0;
  // A child ended by SIGTERM, signal 15, gives 143.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (!outPath_.empty()) run.out = ReadFile(outPath_).value_or("");
  run.err = ReadFile(errPath_).value_or("");
  return run;
}

// Uses EXPECT because ASSERT cannot return a value; the caller gets the run even when its status
// is wrong.
ToolRun ToolTest::RunExpecting(int status, const std::vector<std::string>& args) const {
  ToolRun run = Run(args);
  std::string command;
  for (const std::string& arg : args) command += " " + arg;
  EXPECT_EQ(status, run.status) << "zelsettings" << command << "\nstdout:\n" << run.out << "stderr:\n" << run.err;
  return run;
}

std::unique_ptr<ZELSettingRepository> ToolTest::Library() const {
  zel::testing::RepositoryOptions options;
  options.mandatoryFolder = mandatory.path().c_str();
  options.schemaPath = schemas.path().c_str();
  return std::unique_ptr<ZELSettingRepository>(
      zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), AdminPath().c_str(), options));
}

// Removes the copy SetUp made, so it must run after SetUp and at most once per test.
void ToolTest::WithoutDeclarations() const {
  ASSERT_EQ(0, unlink((schemas / "ZELSurfacicResourcesInit.schema").c_str()));
}

// Works on a copy in a temporary folder, so tests can add or remove declarations without touching
// the sources.
void ToolTest::SetUp() {
  const std::optional<std::string> catalogue =
      ReadFile(std::string(ZELSETTINGS_SOURCE_DIR) + "/../../settings/ZELSurfacicResourcesInit.schema");
  ASSERT_TRUE(catalogue) << "the catalogue's declaration is missing from the sources";
  WriteFile(schemas / "ZELSurfacicResourcesInit.schema", *catalogue);
}

// The environment and the shared controller belong to the whole process; a child keeps them from
// leaking into other tests.
void ToolTest::ExpectInApplication(const std::function<void(ZELHVLSettings&)>& check,
                                   const std::vector<std::pair<std::string, std::optional<std::string>>>& env) const {
  ZEL_EXPECT_IN_CHILD([&] {
    setenv("ZEL_USER_SETTINGS_PATH", user.path().c_str(), 1);
    setenv("ZEL_ADMIN_SETTINGS_PATH", AdminPath().c_str(), 1);
    setenv("ZEL_SCHEMA_PATH", schemas.path().c_str(), 1);
    for (const auto& [name, value] : env) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // The variables and this folder must be set before GetHVLSettings, so that the controller
    // starts out with them.
    zel::testing::SetMandatorySettingsFolder(mandatory.path().c_str());
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, settings);
    check(*settings);
  });
}

}  // namespace zel::test
