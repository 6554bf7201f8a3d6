// Running the processes of the harness: the driver's steps, the tool, a saver to kill; each with
// the environment of the harness's choosing and its output kept in a log.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zel::faults {

// Variables to set (or, with nullopt, to remove) in a child's environment.
using Environment = std::map<std::string, std::optional<std::string>>;

struct Exit {
  int status = -1;  // the exit status, or -1 when a signal ended the process
  int signal = 0;
};

// Starts argv (found on PATH unless it holds a slash) with the harness's environment changed as given, standard input
// from /dev/null, output appended to log; returns its process id (or -1).
int Start(const std::vector<std::string>& argv, const Environment& environment, const std::string& log);
Exit Wait(int pid);
Exit Run(const std::vector<std::string>& argv, const Environment& environment, const std::string& log);

// This program's own file.
std::string SelfPath();
// LD_PRELOAD for a library: the sanitizer runtime this program was built with comes first (its
// check that it is loaded before every other library refuses anything else), then library.
std::string PreloadOf(const std::string& library);
// The last lines of a log, for a failure message.
std::string Tail(const std::string& path, int lines);

}  // namespace zel::faults
