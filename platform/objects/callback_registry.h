// Bookkeeping of subscribed callbacks, shared by publishers and subscribers.
// One process-wide lock guards every entry and list; it is never held while a callback runs.
// An entry is listed by its publisher (while subscribed) and by its subscriber (until it is
// destroyed, or the subscriber is), and dispatches keep it alive while they may still call it.
// A removal of all of a subscriber's callbacks waits for their calls on other threads, in an
// order that lets no two removals wait for each other for good (see WaitsFor), save two
// destructions that nothing could end.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ZELCallbackManager.h"

struct ZELCallbackEntry {
  // Fixed at subscription.
  ZELEventSubscriber* subscriber;
  ZELCallbackManager* manager;
  ZELSubscriberMethod method;
  void* clientData;
  std::string event;
  // Guarded by the registry's lock.
  ZELCallbackEntry* previousHeld = nullptr;  // the subscriber's list
  ZELCallbackEntry* nextHeld = nullptr;
  bool held = false;
  bool alive = true;   // subscribed: dispatches still call it
  int references = 1;  // the publisher's list while alive, plus each dispatch that took it
  int running = 0;     // calls in progress, on every thread
};

// One call in progress on a thread; each thread chains its calls, innermost first.
struct ZELCallFrame {
  const ZELCallbackEntry* entry = nullptr;  // set and cleared under the registry's lock
  ZELCallFrame* outer = nullptr;
};

// How a removal of all of a subscriber's callbacks waits for their calls on other threads.
enum class ZELDropKind {
  Remove,          // gives way to removals that began to wait earlier and to destructions
  ForDestruction,  // waits for every call, and every Remove gives way to it
  Destruction,     // as ForDestruction, then empties the subscriber's list for good
};

// A thread waiting in DropSubscriber, listed under the lock while it waits. Its calls cannot
// change meanwhile: the thread is blocked.
struct ZELDropWaiter {
  const ZELCallFrame* calls;
  unsigned long long order;  // when it began to wait; earlier is smaller
  bool forDestruction;
  ZELDropWaiter* next = nullptr;
};

struct ZELPublishedCallbacks {
  // Per event, in subscription order.
  std::map<std::string, std::vector<ZELCallbackEntry*>, std::less<>> byEvent;
};

struct ZELCallbackRegistry {
  struct Lock {
    std::mutex mutex;
    std::condition_variable callFinished;  // signalled only while someone waits
    ZELDropWaiter* waiting = nullptr;      // the threads waiting in DropSubscriber
    unsigned long long nextOrder = 0;
  };
  // Leaked on purpose, so that objects destroyed during static destruction can still use it.
  static Lock& TheLock() noexcept;

  static ZELCallback Subscribe(ZELEventSubscriber* subscriber, ZELCallbackManager* manager, const char* event,
                               ZELSubscriberMethod method, void* clientData) noexcept;
  static HRESULT RemoveOne(ZELEventSubscriber* subscriber, ZELCallbackManager* manager, ZELCallback callback) noexcept;
  // The subscriber's callbacks on manager, for event (all events when null).
  static void RemoveHeldOn(ZELEventSubscriber* subscriber, ZELCallbackManager* manager, const char* event) noexcept;
  // The callbacks on manager that subscriber holds (every one when null).
  static void RemoveOnPublisher(ZELCallbackManager* manager, const ZELEventSubscriber* subscriber) noexcept;
  // Every callback the subscriber holds; waits for their calls on other threads, as kind says.
  static void DropSubscriber(ZELEventSubscriber* subscriber, ZELDropKind kind) noexcept;
  static void DropPublisher(ZELCallbackManager* manager) noexcept;
  static int Count(const ZELCallbackManager* manager, const char* event) noexcept;
  static void Dispatch(ZELCallbackManager* manager, const char* event, ZELNotification* notification,
                       void* dispatchData);

  // With the lock held. Release gives back one reference and frees the entry after the last;
  // Unsubscribe takes a live entry off its publisher's list, so that it is called no more.
  static void Release(ZELCallbackEntry* entry) noexcept;
  static void Unsubscribe(ZELCallbackEntry* entry) noexcept;
  // The calls running on this thread, innermost first (null outside every callback).
  static const ZELCallFrame* CallsOnThisThread() noexcept;
};
