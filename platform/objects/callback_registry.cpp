#include "callback_registry.h"

#include <new>
#include <string_view>

#include "ZELAllocation.h"

namespace {

using Entry = ZELCallbackEntry;
using Guard = std::lock_guard<std::mutex>;

void LinkHeld(ZELCallbackEntry*& head, Entry* entry) noexcept {
  entry->nextHeld = head;
  if (head) head->previousHeld = entry;
  head = entry;
  entry->held = true;
}

void UnlinkHeld(ZELCallbackEntry*& head, Entry* entry) noexcept {
  if (entry->previousHeld)
    entry->previousHeld->nextHeld = entry->nextHeld;
  else
    head = entry->nextHeld;
  if (entry->nextHeld) entry->nextHeld->previousHeld = entry->previousHeld;
  entry->previousHeld = entry->nextHeld = nullptr;
  entry->held = false;
}

void Destroy(Entry* entry) noexcept {
  entry->~Entry();
  ZELFree(entry);
}

}  // namespace

ZELCallbackRegistry::Lock& ZELCallbackRegistry::TheLock() noexcept {
  static Lock* lock = new Lock;  // NOLINT(bugprone-unhandled-exception-at-new): at first use; never freed
  return *lock;
}

void ZELCallbackRegistry::Release(Entry* entry) noexcept {
  if (--entry->references > 0) return;
  // Still listed by its subscriber only when that subscriber lives: a destroyed subscriber
  // empties its list before it goes.
  if (entry->held) UnlinkHeld(entry->subscriber->held_, entry);
  Destroy(entry);
}

// The subscriber keeps listing the entry while a dispatch holds it, so that the subscriber's
// destruction can wait for a call still running.
void ZELCallbackRegistry::Unsubscribe(Entry* entry) noexcept {
  entry->alive = false;
  auto& byEvent = entry->manager->published_->byEvent;
  auto list = byEvent.find(std::string_view(entry->event));
  std::erase(list->second, entry);
  if (list->second.empty()) byEvent.erase(list);
  Release(entry);
}

ZELCallback ZELCallbackRegistry::Subscribe(ZELEventSubscriber* subscriber, ZELCallbackManager* manager,
                                           const char* event, ZELSubscriberMethod method, void* clientData) noexcept {
  void* memory = ZELAllocate(sizeof(Entry));
  if (!memory) return nullptr;
  Entry* entry = nullptr;
  try {
    entry = new (memory) Entry{subscriber, manager, method, clientData, event};
  } catch (...) {
    ZELFree(memory);
    return nullptr;
  }
  Guard guard(TheLock().mutex);
  try {
    if (!manager->published_) manager->published_ = new ZELPublishedCallbacks;
    auto& byEvent = manager->published_->byEvent;
    auto list = byEvent.find(std::string_view(entry->event));
    bool newList = list == byEvent.end();
    if (newList) list = byEvent.emplace(entry->event, std::vector<Entry*>()).first;
    try {
      list->second.push_back(entry);
    } catch (...) {
      if (newList) byEvent.erase(list);
      throw;
    }
  } catch (...) {
    Destroy(entry);
    return nullptr;
  }
  LinkHeld(subscriber->held_, entry);
  return entry;
}

HRESULT ZELCallbackRegistry::RemoveOne(ZELEventSubscriber* subscriber, ZELCallbackManager* manager,
                                       ZELCallback callback) noexcept {
  Guard guard(TheLock().mutex);
  // The handle may be stale: find it among the subscriber's entries before touching it.
  for (Entry* entry = subscriber->held_; entry; entry = entry->nextHeld) {
    if (entry != callback) continue;
    if (!entry->alive || entry->manager != manager) return E_FAIL;
    Unsubscribe(entry);
    return S_OK;
  }
  return E_FAIL;
}

void ZELCallbackRegistry::RemoveHeldOn(ZELEventSubscriber* subscriber, ZELCallbackManager* manager,
                                       const char* event) noexcept {
  Guard guard(TheLock().mutex);
  for (Entry* entry = subscriber->held_; entry;) {
    Entry* next = entry->nextHeld;
    if (entry->alive && entry->manager == manager && (!event || entry->event == event)) Unsubscribe(entry);
    entry = next;
  }
}

void ZELCallbackRegistry::RemoveOnPublisher(ZELCallbackManager* manager,
                                            const ZELEventSubscriber* subscriber) noexcept {
  Guard guard(TheLock().mutex);
  if (!manager->published_) return;
  auto& byEvent = manager->published_->byEvent;
  for (auto list = byEvent.begin(); list != byEvent.end();) {
    std::erase_if(list->second, [subscriber](Entry* entry) {
      if (subscriber && entry->subscriber != subscriber) return false;
      entry->alive = false;
      Release(entry);
      return true;
    });
    list = list->second.empty() ? byEvent.erase(list) : std::next(list);
  }
}

void ZELCallbackRegistry::DropPublisher(ZELCallbackManager* manager) noexcept {
  Guard guard(TheLock().mutex);
  if (!manager->published_) return;
  for (auto& [event, list] : manager->published_->byEvent) {
    for (Entry* entry : list) {
      entry->alive = false;
      Release(entry);
    }
  }
  delete manager->published_;
  manager->published_ = nullptr;
}

namespace {

int CallsIn(const ZELCallFrame* calls, const Entry* entry) noexcept {
  int count = 0;
  for (; calls; calls = calls->outer)
    if (calls->entry == entry) ++count;
  return count;
}

// Whether the removal of waiter self waits for the calls of other, a thread that waits in a
// removal too. Every wait goes from a removal for a destruction to any thread, or from another
// removal to a later one or to a thread that waits for nothing: no cycle can form, except between
// removals for destructions, each waiting for a call on the other's thread (neither could end
// safely, whatever the order).
bool WaitsFor(const ZELDropWaiter& self, const ZELDropWaiter& other) noexcept {
  return self.forDestruction || (!other.forDestruction && other.order > self.order);
}

}  // namespace

void ZELCallbackRegistry::DropSubscriber(ZELEventSubscriber* subscriber, ZELDropKind kind) noexcept {
  Lock& lock = TheLock();
  std::unique_lock<std::mutex> guard(lock.mutex);
  // Until it waits, this removal comes after every waiting one.
  ZELDropWaiter self{CallsOnThisThread(), ~0ULL, kind != ZELDropKind::Remove};
  auto unsubscribeAll = [subscriber] {
    for (Entry* entry = subscriber->held_; entry;) {
      Entry* next = entry->nextHeld;
      if (entry->alive) Unsubscribe(entry);
      entry = next;
    }
  };
  auto runningElsewhere = [&lock, &self, subscriber] {
    for (const Entry* entry = subscriber->held_; entry; entry = entry->nextHeld) {
      if (entry->alive || entry->running == 0) continue;
      int elsewhere = entry->running - CallsIn(self.calls, entry);
      for (const ZELDropWaiter* waiter = lock.waiting; waiter && elsewhere > 0; waiter = waiter->next)
        if (waiter != &self && !WaitsFor(self, *waiter)) elsewhere -= CallsIn(waiter->calls, entry);
      if (elsewhere > 0) return true;
    }
    return false;
  };
  // A call still running elsewhere may subscribe this subscriber again: drop those too, until
  // nothing of it is subscribed or running on another thread that this removal waits for.
  bool listed = false;
  for (;;) {
    unsubscribeAll();
    if (!runningElsewhere()) break;
    if (!listed) {
      self.order = lock.nextOrder++;
      self.next = lock.waiting;
      lock.waiting = &self;
      listed = true;
      // Removals already waiting for a call of this thread give way to a destruction.
      if (self.forDestruction) lock.callFinished.notify_all();
    }
    lock.callFinished.wait(guard, [&] { return !runningElsewhere(); });
  }
  if (listed) {
    ZELDropWaiter** link = &lock.waiting;
    while (*link != &self) link = &(*link)->next;
    *link = self.next;
  }
  if (kind != ZELDropKind::Destruction) return;
  // The dispatches that still hold entries free them; they no longer reach this subscriber.
  while (subscriber->held_) UnlinkHeld(subscriber->held_, subscriber->held_);
}

int ZELCallbackRegistry::Count(const ZELCallbackManager* manager, const char* event) noexcept {
  Guard guard(TheLock().mutex);
  if (!manager->published_) return 0;
  const auto& byEvent = manager->published_->byEvent;
  if (event) {
    auto list = byEvent.find(std::string_view(event));
    return list == byEvent.end() ? 0 : static_cast<int>(list->second.size());
  }
  std::size_t count = 0;
  for (const auto& [name, list] : byEvent) count += list.size();
  return static_cast<int>(count);
}
