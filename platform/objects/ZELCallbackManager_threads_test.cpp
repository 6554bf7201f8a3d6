// Callbacks used from several threads at once. Meant to run under ThreadSanitizer and
// AddressSanitizer as well: a call that reaches a destroyed subscriber, or a data race in the
// bookkeeping, fails there even when the counts below happen to agree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZELCallbackManager.h"
#include "zel_test_support.h"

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

enum Action : long { kNothing, kRemoveItself, kDispatchAgain, kSubscribeAnother, kRemoveAll, kActions };

std::atomic<long> g_callsOnDestroyed{0};
std::atomic<long> g_guardedCalls{0};
thread_local int t_depth = 0;

// A subscriber with state its callbacks read: it removes its callbacks before that state goes.
class Guarded : public ZELEventSubscriber {
 public:
  ~Guarded() override {
    RemoveAllCallbacksForDestruction();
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
      case kRemoveAll: RemoveAllCallbacks(); break;  // may meet its destruction, or the same on another thread
      default: break;
    }
    if (state_ != kAlive) ++g_callsOnDestroyed;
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

// Removals that meet. Two publishers, each dispatched on a thread of its own, call a callback
// of a subscriber at the same time; once both are inside, each callback removes every callback
// of a subscriber, or destroys one, that the other thread is calling. Either may act first.
// Nothing may wait for good, a destruction returns only after every call of its subscriber on
// the other thread has ended, and no call sees its subscriber's members destroyed.
enum class Step { RemoveAll, Destroy };

struct MeetingCase {
  const char* what;
  int calls[2];   // per thread: the subscriber (0 or 1) its publisher calls
  Step step[2];   // what that call then does
  int target[2];  // to which subscriber
};

const MeetingCase kMeetings[] = {
    {"both remove the callbacks of the one subscriber they call", {0, 0}, {Step::RemoveAll, Step::RemoveAll}, {0, 0}},
    {"one destroys the subscriber they both call, the other removes its callbacks",
     {0, 0},
     {Step::Destroy, Step::RemoveAll},
     {0, 0}},
    {"each removes the callbacks of the subscriber the other calls",
     {0, 1},
     {Step::RemoveAll, Step::RemoveAll},
     {1, 0}},
    {"one destroys the subscriber the other calls, which removes the first one's callbacks",
     {0, 1},
     {Step::Destroy, Step::RemoveAll},
     {1, 0}},
};

class Meeting;

struct MeetingRun {
  const MeetingCase* meeting;
  int first;  // the thread that acts first; the other acts a little later
  std::latch inside{2};
  Meeting* subscribers[2] = {};
  std::atomic<bool> finished[2] = {};
  std::atomic<int> calls{0};
};
MeetingRun* g_run = nullptr;

class Meeting : public ZELEventSubscriber {
 public:
  ~Meeting() override {
    RemoveAllCallbacksForDestruction();
    alive_ = false;
  }

  void Hit(ZELCallbackManager*, const char*, ZELNotification*, void*, void* clientData) {
    MeetingRun& run = *g_run;
    const MeetingCase& meeting = *run.meeting;
    const int self = static_cast<int>(reinterpret_cast<std::intptr_t>(clientData));
    const int other = 1 - self;
    ++run.calls;
    run.inside.arrive_and_wait();
    if (self != run.first) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Meeting* target = run.subscribers[meeting.target[self]];
    if (meeting.step[self] == Step::Destroy) {
      delete target;
      if (meeting.calls[other] == meeting.target[self]) {
        EXPECT_TRUE(run.finished[other]) << "destroyed while thread " << other << " was still in its callback";
      }
    } else {
      target->RemoveAllCallbacks();
    }
    const bool destroyedItself = meeting.step[self] == Step::Destroy && meeting.target[self] == meeting.calls[self];
    if (!destroyedItself) {
      // Still inside a callback of this object: it must still be whole.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(alive_) << "thread " << self << " is in a callback of a destroyed subscriber";
    }
    run.finished[self] = true;
  }

 private:
  std::atomic<bool> alive_{true};
};

// In a child that the kernel ends after a while: a hang fails the test instead of blocking.
int RunWithDeadline(unsigned seconds, const std::function<void()>& body) {
  return zel::test::RunInChild([&] {
    alarm(seconds);
    body();
  });
}

void Meet(const MeetingCase& meeting, int first) {
  MeetingRun run;
  run.meeting = &meeting;
  run.first = first;
  g_run = &run;
  ZELCallbackManager publishers[2];
  for (Meeting*& subscriber : run.subscribers) subscriber = new Meeting;
  for (int t = 0; t < 2; ++t)
    ASSERT_NE(nullptr, run.subscribers[meeting.calls[t]]->AddCallback(
                           &publishers[t], "Meet", ZELSubscriberMethodOf(&Meeting::Hit),
                           reinterpret_cast<void*>(static_cast<std::intptr_t>(t))));
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] { publishers[t].DispatchCallbacks("Meet", nullptr, nullptr); });
  for (std::thread& thread : threads) thread.join();

  EXPECT_TRUE(run.finished[0] && run.finished[1]);
  EXPECT_EQ(2, run.calls.load());
  for (ZELCallbackManager& publisher : publishers) {
    EXPECT_EQ(0, publisher.GetCallbackCount());
    publisher.DispatchCallbacks("Meet", nullptr, nullptr);
  }
  EXPECT_EQ(2, run.calls.load()) << "a removed callback was called again";
  for (int s = 0; s < 2; ++s) {
    bool destroyed = false;
    for (int t = 0; t < 2; ++t) destroyed |= meeting.step[t] == Step::Destroy && meeting.target[t] == s;
    if (!destroyed) delete run.subscribers[s];
  }
  g_run = nullptr;
}

TEST(CallbackThreadsTest, RemovalsInsideCallbacksOnTwoThreadsNeverWaitForEachOther) {
  // Every child runs before the first verdict: a child starts with its parent's failures.
  std::vector<std::pair<std::string, int>> outcomes;
  for (const MeetingCase& meeting : kMeetings)
    for (int first : {0, 1})
      outcomes.emplace_back(std::string(meeting.what) + ", thread " + std::to_string(first) + " acting first",
                            RunWithDeadline(10, [&] { Meet(meeting, first); }));
  for (const auto& [what, status] : outcomes)
    EXPECT_EQ(0, status) << what << (status == 128 + SIGALRM ? ": it hung" : "");
}

}  // namespace
