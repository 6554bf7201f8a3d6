// The dispatch loop. Per callback it takes the lock once: to finish the previous call and to
// start the next live one. The entries are taken at the start, so a callback may change the
// subscriptions, destroy its subscriber or the publisher, or dispatch again.
#include <cstdlib>
#include <string_view>

#include "callback_registry.h"

namespace {

using Entry = ZELCallbackEntry;

// The calls running on this thread, innermost first; lets a removal tell the calls of its own
// thread apart from calls on other threads that it must wait for.
thread_local ZELCallFrame* t_innermost = nullptr;

// The entries a dispatch holds, inline while few. Should memory for a long list fail, the
// dispatch calls nothing rather than a part of the list.
class Taken {
 public:
  Taken() = default;
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  ~Taken() {
    if (entries_ != inline_) std::free(entries_);
  }

  bool Assign(const std::vector<Entry*>& list) noexcept {
    if (list.size() > kInline) {
      entries_ = static_cast<Entry**>(std::malloc(list.size() * sizeof(Entry*)));
      if (!entries_) {
        entries_ = inline_;
        return false;
      }
    }
    size_ = list.size();
    for (std::size_t i = 0; i < size_; ++i) {
      entries_[i] = list[i];
      ++list[i]->references;
    }
    return true;
  }
  std::size_t size() const noexcept { return size_; }
  Entry* operator[](std::size_t i) const noexcept { return entries_[i]; }

 private:
  static constexpr std::size_t kInline = 16;
  Entry* inline_[kInline];
  Entry** entries_ = inline_;
  std::size_t size_ = 0;
};

class DispatchRun {
 public:
  explicit DispatchRun(ZELCallbackRegistry::Lock& lock) noexcept : lock_(lock) {
    frame_.outer = t_innermost;
    t_innermost = &frame_;
  }
  DispatchRun(const DispatchRun&) = delete;
  DispatchRun& operator=(const DispatchRun&) = delete;

  // A callback that throws leaves through here: the entries it held are given back.
  ~DispatchRun() {
    if (current_ || next_ < taken_.size()) {
      std::lock_guard<std::mutex> guard(lock_.mutex);
      Abandon();
    }
    t_innermost = frame_.outer;
  }

  // With the lock held.
  bool Take(const char* event, const ZELPublishedCallbacks* published) noexcept {
    if (!published) return false;
    auto list = published->byEvent.find(std::string_view(event));
    return list != published->byEvent.end() && taken_.Assign(list->second);
  }

  // With the lock held: ends the current call and starts the next live one (null when done).
  Entry* Advance() noexcept {
    FinishCurrent();
    while (next_ < taken_.size()) {
      Entry* entry = taken_[next_++];
      if (entry->alive) {
        ++entry->running;
        current_ = entry;
        frame_.entry = entry;
        return entry;
      }
      ZELCallbackRegistry::Release(entry);
    }
    return nullptr;
  }

 private:
  void FinishCurrent() noexcept {
    if (!current_) return;
    --current_->running;
    if (lock_.waiting) lock_.callFinished.notify_all();
    ZELCallbackRegistry::Release(current_);
    current_ = nullptr;
    frame_.entry = nullptr;
  }

  void Abandon() noexcept {
    FinishCurrent();
    while (next_ < taken_.size()) ZELCallbackRegistry::Release(taken_[next_++]);
  }

  ZELCallbackRegistry::Lock& lock_;
  Taken taken_;
  std::size_t next_ = 0;
  Entry* current_ = nullptr;
  ZELCallFrame frame_;
};

}  // namespace

const ZELCallFrame* ZELCallbackRegistry::CallsOnThisThread() noexcept { return t_innermost; }

void ZELCallbackRegistry::Dispatch(ZELCallbackManager* manager, const char* event, ZELNotification* notification,
                                   void* dispatchData) {
  if (!event) return;
  Lock& lock = TheLock();
  DispatchRun run(lock);
  std::unique_lock<std::mutex> guard(lock.mutex);
  if (!run.Take(event, manager->published_)) return;
  while (Entry* entry = run.Advance()) {
    guard.unlock();
    // The manager may be gone once a callback returns; only the entries are used from here on.
    (entry->subscriber->*entry->method)(manager, event, notification, dispatchData, entry->clientData);
    guard.lock();
  }
}
