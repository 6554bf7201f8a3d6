// The lockdown model: a mandatory layer (moved to a temporary folder through the test seam) locks
// a set of keys, every list pair among them, and an ordinary user does whatever the product lets
// them do, in a sequence decoded from bytes: calls of the library in a running application
// (setters, batches, restores, removals, reset, rollback, commit, save, refresh), the tool's set,
// load, reset, dump and check, edits and removal of their own files and folders (links to the
// mandatory ones included), and a restart with any environment (ZEL_USER_SETTINGS_PATH naming
// any folder, an admin one included). After every step each controller getter of a locked key
// must give the mandatory value, in the running application and in a fresh one, and the admin
// folders must be as the administrator left them, byte for byte.
// Each process of the model is a process: the application and every tool run are children of
// the caller, which never opens the repository itself (so every child starts as a new process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::fuzz {

struct LockdownRun {
  int steps = 0;        // steps played
  std::string problem;  // "" when every check held; else what broke, with the steps before it
};

// Plays at most maxSteps steps of data (the bytes past its end read as 0).
LockdownRun PlayLockdown(const std::uint8_t* data, std::size_t size, int maxSteps);

// The fuzz target's check: a short sequence; "" when it held.
std::string CheckLockdown(const std::uint8_t* data, std::size_t size);

}  // namespace zel::fuzz
