// How a command ends: its exit status, and the error it reports on stderr as
// "zelsettings: message". Commands throw a Failure; main reports it and exits with its status.
#pragma once

#include <string>

namespace zelsettings {

enum ExitStatus {
  kSuccess = 0,
  kRefused = 1,  // refused or failed: a locked key, a failed save or edit, bad lines found
  kUsage = 2,    // unknown command, key or type, or a value that is not of the key's type
};

struct Failure {
  ExitStatus status;
  std::string message;  // empty when the library already reported why
};

[[noreturn]] inline void Fail(ExitStatus status, std::string message) { throw Failure{status, std::move(message)}; }

// Prints "zelsettings: message" on stderr: the tool's own messages and the library's.
void ReportError(const std::string& message);

}  // namespace zelsettings
