// Publisher of events: holds the callbacks subscribed on it and calls them on dispatch.
// - DispatchCallbacks calls, once each, the callbacks subscribed for the event when it starts, in
//   subscription order, skipping any removed meanwhile. A callback may subscribe, unsubscribe
//   itself or others, destroy its subscriber or dispatch again; callbacks added during a dispatch
//   are called from the next one.
// - Safe from several threads; no lock is held while a callback runs.
// - A copy starts with no callbacks; assignment keeps the assigned manager's own callbacks.
// - Destroying a manager drops every callback on it; a dispatch in progress on it stops.
// - A null event dispatches nothing. A callback that throws ends the dispatch: the exception
//   leaves DispatchCallbacks and the callbacks after it are not called.
#pragma once

#include "ZELEventSubscriber.h"

struct ZELPublishedCallbacks;

class ZEL_SYSTEM_API ZELCallbackManager : public ZELEventSubscriber {
 public:
  ZELCallbackManager() noexcept;
  ZELCallbackManager(const ZELCallbackManager& other) noexcept;
  ZELCallbackManager& operator=(const ZELCallbackManager& other) noexcept;
  ~ZELCallbackManager() override;

  ZELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  ZELCallbackManager* GetCallbackManager() const override;  // itself

  static ZELMetaClass* MetaObject();  // "ZELCallbackManager", derived from "ZELBaseUnknown"

  void DispatchCallbacks(const char* event, ZELNotification* notification, void* dispatchData);

  // Number of callbacks subscribed on this manager for event (for every event when null).
  int GetCallbackCount(const char* event = nullptr) const;

 private:
  friend struct ZELCallbackRegistry;
  ZELPublishedCallbacks* published_ = nullptr;  // created by the first subscription
};
