// A lock held by a thread of one process, for sections that may wait on I/O (a repository's saves
// and refreshes). A child made by fork() has only the thread that forked: a hold by any other
// thread of its parent would never end there, so in the child such a hold counts for nothing and
// the lock is taken over. The holder's process id is the lock word; waiters sleep on it.
#pragma once

#include <sys/types.h>

#include <atomic>

#include "fork_guard.h"

namespace zel {

class ProcessLock {
 public:
  void lock() noexcept {
    const pid_t self = settings::ThisProcess();
    pid_t seen = 0;
    while (!holder_.compare_exchange_weak(seen, self, std::memory_order_acquire, std::memory_order_relaxed)) {
      if (seen == 0) continue;
      if (seen != self) continue;  // held in the process this one was forked from: take it over
      holder_.wait(seen, std::memory_order_relaxed);
      seen = 0;
    }
  }
  void unlock() noexcept {
    holder_.store(0, std::memory_order_release);
    holder_.notify_all();
  }

 private:
  std::atomic<pid_t> holder_{0};
};

}  // namespace zel
