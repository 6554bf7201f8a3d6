// What one faulted run of a scenario showed, and the checks that decide it. The invariants:
// after the fault the file holds its complete old or complete new content and no fewer keys; the
// process still reads every value it read before; a save that reports success stored its
// changes; the next clean save stores every pending change and leaves only the settings file,
// its lock and any ".bad-" copy.
#pragma once

#include <optional>
#include <string>

#include "settings_text.h"

namespace zel::faults {

struct Outcome {
  bool stepFailed = false;  // the faulted step reported a failure (a save's status, the tool's exit, a message)
  int incomplete = 0;       // runs that left a file neither the complete old nor the complete new content
  int lostKeys = 0;         // keys missing or wrong in the file or the process (a run: the most any check found)
  int leftovers = 0;        // files left after the clean save besides the settings file, its lock, ".bad-" copies
  int falseSuccess = 0;     // a step reported success, yet its change was not stored
  int cleanFailed = 0;      // the clean save after the fault failed
  int crashed = 0;          // the process died or exited with a status it never uses
  std::string detail;       // the first problem, in words

  void Problem(const std::string& what);
  bool Broken() const { return incomplete || lostKeys || leftovers || falseSuccess || cleanFailed || crashed; }
  // One line of "name=value" words, the detail last; Parse reads it back.
  std::string Serialize() const;
  static Outcome Parse(const std::string& line);
  void Add(const Outcome& other);
};

// The file right after the faulted step: old (nothing: there was no file) or expected, byte for
// byte. reportedSuccess: the step said it stored expected.
void CheckAfterFault(const std::optional<std::string>& old, const std::string& expected,
                     const std::optional<std::string>& now, bool reportedSuccess, Outcome& outcome);
// The file after the clean save that follows: exactly what a run without fault leaves.
void CheckAfterClean(const std::string& expected, const std::optional<std::string>& now, Outcome& outcome);
// Files in folder that no clean save should leave (see Leftovers).
void CheckLeftovers(const std::string& folder, const std::vector<std::string>& kept, Outcome& outcome);
// Values a process reads now against those it read before (or those of expected, where it may
// have learnt them from the file meanwhile).
void CheckValues(const Entries& before, const Entries& now, const Entries& expected, const std::string& when,
                 Outcome& outcome);

}  // namespace zel::faults
