// Keeps a repository's values usable in a child made by fork(), whenever another thread forks:
// right before a fork, the forking thread waits for the memory lock of every repository (held
// only for moments, never during I/O), so that no thread of the parent is inside a store when the
// child's copy is made; parent and child release them right after. A fork that cannot have them
// within a second (a crash handler forking while its thread holds one) goes on without them.
// The save lock and the lock files need no wait: see process_lock.h and io::OpenLockFile.
#pragma once

#include <sys/types.h>

#include "short_lock.h"

namespace zel::settings {

// This process's id, as getpid() gives it, for the cost of a load: the fork handlers keep it.
pid_t ThisProcess() noexcept;

class ForkGuard {
 public:
  explicit ForkGuard(ShortLock& memory);  // watches memory for as long as it lives
  ~ForkGuard();
  ForkGuard(const ForkGuard&) = delete;
  ForkGuard& operator=(const ForkGuard&) = delete;

 private:
  ShortLock& memory_;
};

}  // namespace zel::settings
