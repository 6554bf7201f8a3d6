/*
 * Starts a child process, collects what it writes to standard output through a pipe, and returns
 * that text only if the child exits normally with 0. Both public functions build an argument list
 * and pass it to Run, which spawns, reads to the end, then waits. They differ in how the
 * executable is named: directly through /proc, or by its resolved path behind a tool.
 */
#include "child_process.h"

#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zel::bench {
namespace {

// A tool given "/proc/self/exe" would find itself there: it gets this executable's real path.
std::string SelfPath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string("/proc/self/exe");
}

std::optional<std::string> Run(const std::vector<std::string>& command) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);

  std::vector<char*> argv;
  // The pointers refer to the strings in command, which must stay unchanged until the spawn
  // returns.
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before reading, or read would never report end of
  // file. Reading also precedes waitpid, since a child blocked on a full pipe could not exit.
  close(pipe_fds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[256];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
      if (got > 0)
        output.append(buffer, static_cast<size_t>(got));
      else if (errno != EINTR)
        break;
    }
  }
  close(pipe_fds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace

std::optional<std::string> RunSelf(const std::vector<std::string>& args) {
  std::vector<std::string> command{"/proc/self/exe"};
  command.insert(command.end(), args.begin(), args.end());
  return Run(command);
}

std::optional<std::string> RunSelfUnder(const std::vector<std::string>& tool, const std::vector<std::string>& args) {
  std::vector<std::string> command = tool;
  command.push_back(SelfPath());
  command.insert(command.end(), args.begin(), args.end());
  return Run(command);
}

}  // namespace zel::bench
