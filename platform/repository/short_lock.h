// A lock for critical sections that are short and never wait on I/O: one atomic exchange to
// take it, one store to release it. A waiter spins briefly, then yields its time slice.
// Used for the repository's values in memory, read on every getter call of the application.
#pragma once

#include <atomic>
#include <thread>

namespace zel {

class ShortLock {
 public:
  [[gnu::always_inline]] void lock() noexcept {
    if (!locked_.exchange(true, std::memory_order_acquire)) return;
    LockContended();
  }
  bool try_lock() noexcept {
    return !locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire);
  }
  [[gnu::always_inline]] void unlock() noexcept { locked_.store(false, std::memory_order_release); }

 private:
  [[gnu::noinline]] void LockContended() noexcept {
    for (int round = 0;; ++round) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (round < 100) {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        } else {
          std::this_thread::yield();
        }
        ++round;
      }
      if (!locked_.exchange(true, std::memory_order_acquire)) return;
    }
  }

  std::atomic<bool> locked_{false};
};

}  // namespace zel
