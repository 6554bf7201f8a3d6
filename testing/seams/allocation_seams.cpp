// The allocation seam of the test build: an arming that makes the nth allocation fail.
#include <atomic>

#include "zel_test_seams.h"

namespace {

// Allocations left before the first failing one, and how many fail.
std::atomic<int> g_untilFailure{0};
std::atomic<int> g_failures{0};
std::atomic<int> g_seen{0};

}  // namespace

namespace zel::seams {

bool AllocationFails() noexcept {
  // Counted armed or not, and after the failures are spent, so that tests can count allocations.
  g_seen.fetch_add(1, std::memory_order_relaxed);
  if (g_failures.load(std::memory_order_relaxed) == 0) return false;
  if (g_untilFailure.fetch_sub(1, std::memory_order_relaxed) > 1) return false;
  g_untilFailure.store(0, std::memory_order_relaxed);
  return g_failures.fetch_sub(1, std::memory_order_relaxed) > 0;
}

}  // namespace zel::seams

namespace zel::testing {

void FailAllocation(int nth, int count) noexcept {
  g_seen.store(0, std::memory_order_relaxed);
  g_untilFailure.store(nth > 0 ? nth : 0, std::memory_order_relaxed);
  g_failures.store(nth > 0 && count > 0 ? count : 0, std::memory_order_relaxed);
}

int AllocationsSeen() noexcept { return g_seen.load(std::memory_order_relaxed); }

}  // namespace zel::testing
