/*
 * Starts child processes with a changed copy of this process's environment and turns their end
 * into an Exit. Run chains Start and Wait; a failed start passes between them as -1 and comes out
 * as status -1 with signal 0. Tail reads back the log that Start has the child append to.
 */
#include "harness_process.h"

#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "settings_text.h"

extern char** environ;

namespace zel::faults {

int Start(const std::vector<std::string>& argv, const Environment& environment, const std::string& log) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string variable = *entry;
    if (!environment.contains(variable.substr(0, variable.find('=')))) variables.push_back(variable);
  }
  for (const auto& [name, value] : environment)
    if (value) variables.push_back(name + "=" + *value);
  std::vector<char*> envp, args;
  // The pointers lead into the strings, so variables must be complete before this loop and outlive
  // the spawn.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = argv;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the opening of descriptor 1, so that errors land in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

Exit Wait(int pid) {
  Exit exit;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return exit;
  if (WIFEXITED(status)) exit.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

Exit Run(const std::vector<std::string>& argv, const Environment& environment, const std::string& log) {
  return Wait(Start(argv, environment, log));
}

std::string SelfPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "";
}

std::string PreloadOf(const std::string& library) {
  std::string runtime;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* found) {
        const char* name = info->dlpi_name;
        // Looks through the libraries loaded in this process for a sanitizer runtime; without one,
        // the library stands alone.
        if (name && (std::strstr(name, "/libasan.so") || std::strstr(name, "/libtsan.so")))
          *static_cast<std::string*>(found) = name;
        return 0;
      },
      &runtime);
  return runtime.empty() ? library : runtime + " " + library;
}

std::string Tail(const std::string& path, int lines) {
  std::string text = ReadBytes(path).value_or("");
  std::size_t start = text.size();
  // Goes one newline further than lines, because the log's last newline ends its last line: two
  // lines of "a\nb\nc\n" give "\nb\nc\n".
  for (int i = 0; i <= lines && start > 0; ++i) {
    start = text.rfind('\n', start - 1);
    if (start == std::string::npos) {
      start = 0;
      break;
    }
  }
  return text.substr(start);
}

}  // namespace zel::faults
