// Callbacks used from several threads at once. Meant to run under ThreadSanitizer and
// AddressSanitizer as well: a call that reaches a destroyed subscriber, or a data race in the
// bookkeeping, fails there even when the counts below happen to agree.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ZELCallbackManager.h"

namespace {

std::atomic<bool> g_started{false};
std::atomic<bool> g_destroying{false};
std::atomic<bool> g_finished{false};

// Its one callback blocks until the test starts destroying it, then lingers a little.
class Lingering : public ZELEventSubscriber {
 public:
  void Hit(ZELCallbackManager*, const char*, ZELNotification*, void*, void*) {
    g_started = true;
    while (!g_destroying) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_finished = true;
  }
};

TEST(CallbackThreadsTest, DestroyingASubscriberWaitsForItsCallOnAnotherThread) {
  g_started = g_destroying = g_finished = false;
  ZELCallbackManager manager;
  auto* subscriber = new Lingering;
  subscriber->AddCallback(&manager, "Evt", ZELSubscriberMethodOf(&Lingering::Hit));
  std::thread dispatcher([&] { manager.DispatchCallbacks("Evt", nullptr, nullptr); });
  while (!g_started) std::this_thread::yield();
  g_destroying = true;
  delete subscriber;
  EXPECT_TRUE(g_finished);  // the destructor returned only after the call had ended
  dispatcher.join();
}

constexpr const char* kEvents[] = {"ZELTestEvt0", "ZELTestEvt1"};

// Counts, per dispatch, the one call of its permanent callback: dispatchData is the
// dispatching thread's counter (null for nested dispatches, which are not counted).
class Sentinel : public ZELEventSubscriber {
 public:
  void Hit(ZELCallbackManager*, const char*, ZELNotification*, void* dispatchData, void*) {
    if (dispatchData) ++*static_cast<long*>(dispatchData);
  }
};

enum Action : long { kNothing, kRemoveItself, kDispatchAgain, kSubscribeAnother, kActions };

std::atomic<long> g_callsOnDestroyed{0};
std::atomic<long> g_guardedCalls{0};
thread_local int t_depth = 0;

// A subscriber with state its callbacks read: it removes its callbacks before that state goes.
class Guarded : public ZELEventSubscriber {
 public:
  ~Guarded() override {
    RemoveAllCallbacks();
    state_ = kDead;  // a plain write: any call still running would race with it
  }

  ZELCallback Subscribe(ZELCallbackManager* publisher, const char* event, Action action) {
    return AddCallback(publisher, event, ZELSubscriberMethodOf(&Guarded::Hit), reinterpret_cast<void*>(action));
  }

  void Hit(ZELCallbackManager* publisher, const char* event, ZELNotification*, void*, void* clientData) {
    if (state_ != kAlive) ++g_callsOnDestroyed;
    ++g_guardedCalls;
    switch (reinterpret_cast<long>(clientData)) {
      case kRemoveItself: RemoveCallbacksOn(publisher, event); break;
      case kDispatchAgain:
        if (t_depth < 2) {
          ++t_depth;
          publisher->DispatchCallbacks(event, nullptr, nullptr);
          --t_depth;
        }
        break;
      case kSubscribeAnother: Subscribe(publisher, event, kNothing); break;
      default: break;
    }
  }

 private:
  static constexpr int kAlive = 0x600d;
  static constexpr int kDead = 0xdead;
  int state_ = kAlive;
};

TEST(CallbackThreadsTest, DispatchSubscribeRemoveAndDestroyOnEightThreads) {
  constexpr int kDispatches = 6000;
  constexpr int kChurns = 6000;
  constexpr int kLifetimes = 1500;
  ZELCallbackManager managers[2];
  Sentinel sentinel;
  for (auto& manager : managers)
    for (const char* event : kEvents) sentinel.AddCallback(&manager, event, ZELSubscriberMethodOf(&Sentinel::Hit));
  Guarded longLived[2];

  std::vector<long> dispatched(3, 0);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  auto startTogether = [&ready] {
    ready.fetch_add(1);
    while (ready.load() < 8) std::this_thread::yield();
  };
  // Three dispatchers: each of their dispatches must reach the sentinel exactly once.
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      startTogether();
      for (int i = 0; i < kDispatches; ++i)
        for (auto& manager : managers)
          for (const char* event : kEvents) manager.DispatchCallbacks(event, nullptr, &dispatched[t]);
    });
  }
  // Two churners subscribe and remove the long-lived subscribers' callbacks in every way.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      startTogether();
      std::minstd_rand random(static_cast<unsigned>(t + 1));
      for (int i = 0; i < kChurns; ++i) {
        Guarded& subscriber = longLived[random() % 2];
        ZELCallbackManager& manager = managers[random() % 2];
        const char* event = kEvents[random() % 2];
        ZELCallback callback = subscriber.Subscribe(&manager, event, static_cast<Action>(random() % kActions));
        std::this_thread::yield();
        switch (random() % 3) {
          case 0: subscriber.RemoveCallback(&manager, callback); break;
          case 1: subscriber.RemoveCallbacksOn(&manager, event); break;
          default: manager.RemoveSubscriberCallbacks(&subscriber); break;
        }
      }
    });
  }
  // Two threads create subscribers, let them be called for a while, and destroy them.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      startTogether();
      std::minstd_rand random(static_cast<unsigned>(t + 11));
      for (int i = 0; i < kLifetimes; ++i) {
        auto* subscriber = new Guarded;
        for (auto& manager : managers)
          for (const char* event : kEvents)
            subscriber->Subscribe(&manager, event, static_cast<Action>(random() % kActions));
        std::this_thread::yield();
        delete subscriber;
      }
    });
  }
  // One thread runs publishers of its own that the long-lived subscribers also listen to, and
  // destroys them before or after their subscribers.
  threads.emplace_back([&] {
    startTogether();
    for (int i = 0; i < kLifetimes; ++i) {
      auto* publisher = new ZELCallbackManager;
      auto* subscriber = new Guarded;
      subscriber->Subscribe(publisher, kEvents[0], kDispatchAgain);
      longLived[i % 2].Subscribe(publisher, kEvents[0], kNothing);
      subscriber->Subscribe(&managers[i % 2], kEvents[1], kNothing);
      publisher->DispatchCallbacks(kEvents[0], nullptr, nullptr);
      if (i % 2) {
        delete publisher;
        delete subscriber;
      } else {
        delete subscriber;
        delete publisher;
      }
    }
  });
  ASSERT_EQ(8u, threads.size());
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(0, g_callsOnDestroyed.load());
  EXPECT_GT(g_guardedCalls.load(), 0);
  for (long count : dispatched) EXPECT_EQ(4L * kDispatches, count);
  // What is left: the long-lived subscribers' last callbacks and the sentinel's.
  for (auto& subscriber : longLived) subscriber.RemoveAllCallbacks();
  for (auto& manager : managers) {
    EXPECT_EQ(2, manager.GetCallbackCount());
    for (const char* event : kEvents) {
      long calls = 0;
      manager.DispatchCallbacks(event, nullptr, &calls);
      EXPECT_EQ(1, calls);
    }
  }
}

}  // namespace
