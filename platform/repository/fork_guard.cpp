#include "fork_guard.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>  // std::lock_guard
#include <thread>
#include <utility>
#include <vector>

namespace zel::settings {

namespace {

struct Guarded {
  ShortLock* memory;
  bool held;  // by the forking thread, from before the fork until right after
};

// Atomics only, no mutex: the fork handlers hold its lock across the fork, in both processes.
struct Registry {
  ShortLock lock;
  std::vector<Guarded> guarded;
};

// This thread took the locks for its fork (another thread's fork may be waiting for them).
thread_local bool t_forking = false;

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // used by fork handlers until the process ends
  return *registry;
}

constexpr auto kPatience = std::chrono::seconds(1);

// Takes lock, or gives up at deadline.
bool TakeBy(ShortLock& lock, std::chrono::steady_clock::time_point deadline) {
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

void BeforeFork() {
  Registry& registry = TheRegistry();
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  if (!TakeBy(registry.lock, deadline)) return;
  t_forking = true;
  for (Guarded& g : registry.guarded) g.held = TakeBy(*g.memory, deadline);
}

void AfterFork() {
  Registry& registry = TheRegistry();
  if (!std::exchange(t_forking, false)) return;
  for (Guarded& g : registry.guarded)
    if (std::exchange(g.held, false)) g.memory->unlock();
  registry.lock.unlock();
}

std::atomic<pid_t> g_process{0};  // 0 until the handlers are in place

void AfterForkInChild() {
  g_process.store(::getpid(), std::memory_order_relaxed);
  AfterFork();
}

const bool kHandlersInstalled = [] {
  TheRegistry();
  bool installed = ::pthread_atfork(BeforeFork, AfterFork, AfterForkInChild) == 0;
  if (installed) g_process.store(::getpid(), std::memory_order_relaxed);
  return installed;
}();

}  // namespace

pid_t ThisProcess() noexcept {
  pid_t known = g_process.load(std::memory_order_relaxed);
  return known ? known : ::getpid();
}

ForkGuard::ForkGuard(ShortLock& memory) : memory_(memory) {
  Registry& registry = TheRegistry();
  std::lock_guard<ShortLock> lock(registry.lock);
  registry.guarded.push_back(Guarded{&memory_, false});
}

ForkGuard::~ForkGuard() {
  Registry& registry = TheRegistry();
  std::lock_guard<ShortLock> lock(registry.lock);
  std::erase_if(registry.guarded, [&](const Guarded& g) { return g.memory == &memory_; });
}

}  // namespace zel::settings
