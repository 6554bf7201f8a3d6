// Bookkeeping of subscribed callbacks, shared by publishers and subscribers.
// One process-wide lock guards every entry and list; it is never held while a callback runs.
// An entry is listed by its publisher (while subscribed) and by its subscriber (until it is
// destroyed, or the subscriber is), and dispatches keep it alive while they may still call it.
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

struct ZELPublishedCallbacks {
  // Per event, in subscription order.
  std::map<std::string, std::vector<ZELCallbackEntry*>, std::less<>> byEvent;
};

struct ZELCallbackRegistry {
  struct Lock {
    std::mutex mutex;
    std::condition_variable callFinished;  // signalled only while someone waits
    int waiters = 0;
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
  // Every callback the subscriber holds; waits for their calls on other threads. When the
  // subscriber is being destroyed its list is emptied for good.
  static void DropSubscriber(ZELEventSubscriber* subscriber, bool destroying) noexcept;
  static void DropPublisher(ZELCallbackManager* manager) noexcept;
  static int Count(const ZELCallbackManager* manager, const char* event) noexcept;
  static void Dispatch(ZELCallbackManager* manager, const char* event, ZELNotification* notification,
                       void* dispatchData);

  // With the lock held. Release gives back one reference and frees the entry after the last;
  // Unsubscribe takes a live entry off its publisher's list, so that it is called no more.
  static void Release(ZELCallbackEntry* entry) noexcept;
  static void Unsubscribe(ZELCallbackEntry* entry) noexcept;
  static int CallsOnThisThread(const ZELCallbackEntry* entry) noexcept;
};
