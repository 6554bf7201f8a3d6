// An object that subscribes callbacks on publishers (objects that have a callback manager).
// - AddCallback subscribes one of this object's methods on a publisher for an event name.
// - Destroying a subscriber first removes every callback it holds, on every publisher, and
//   waits for calls of its callbacks running on other threads; a callback may destroy its own
//   subscriber. That wait happens in this base's destructor, after a derived class's members
//   are gone: a derived class whose callbacks use its members while other threads dispatch
//   calls RemoveAllCallbacksForDestruction first in its own destructor.
// - RemoveCallback, RemoveCallbacksOn and RemoveSubscriberCallbacks drop callbacks at once and
//   do not wait: a call already running may finish.
// - Copies start with no callbacks: a subscription belongs to the object that made it.
// - The interface subscriptions (AddSubscription and its removals) are not supported by this
//   platform and answer E_NOTIMPL.
#pragma once

#include "ZELBaseUnknown.h"

class ZELCallbackManager;
class ZELNotification;
class ZELEventSubscriber;
struct ZELCallbackRegistry;

// Called for an event: the publisher's manager, the event name, the notification (may be null),
// the data the publisher passed to DispatchCallbacks and the client data given to AddCallback.
typedef void (ZELEventSubscriber::*ZELSubscriberMethod)(ZELCallbackManager* publisher, const char* event,
                                                        ZELNotification* notification, void* dispatchData,
                                                        void* clientData);
#define ZELSubscriberMethodOf(method) static_cast<ZELSubscriberMethod>(method)

// Opaque identity of one subscribed callback; null when a subscription failed.
typedef struct ZELCallbackEntry* ZELCallback;

class ZEL_SYSTEM_API ZELEventSubscriber : public ZELBaseUnknown {
 public:
  ZELEventSubscriber() noexcept;
  ZELEventSubscriber(const ZELEventSubscriber& other) noexcept;
  ZELEventSubscriber& operator=(const ZELEventSubscriber& other) noexcept;
  ~ZELEventSubscriber() override;

  // Slots 18-21. Null publisher, event or method: no subscription (null / E_INVALIDARG). A
  // publisher without a callback manager, or memory that fails, also gives a null callback.
  // Event names are compared by content; the name is copied. The removals answer E_FAIL when
  // the publisher has no manager, and RemoveCallback also when callback is not one of this
  // object's live callbacks on that publisher.
  virtual ZELCallback AddCallback(ZELEventSubscriber* publisher, const char* event, ZELSubscriberMethod method,
                                  void* clientData = nullptr);
  virtual HRESULT RemoveCallback(ZELEventSubscriber* publisher, ZELCallback callback);
  // This subscriber's callbacks on publisher for event (all its callbacks there when event is null).
  virtual HRESULT RemoveCallbacksOn(ZELEventSubscriber* publisher, const char* event);
  // Callbacks that subscriber holds on this publisher (every callback on it when subscriber is null).
  virtual HRESULT RemoveSubscriberCallbacks(ZELEventSubscriber* subscriber);
  // Slot 22: the manager that publishes this object's events; null for a plain subscriber.
  virtual ZELCallbackManager* GetCallbackManager() const;
  // Slots 23-28.
  virtual HRESULT AddSubscription(const IID& iid, ZELBaseUnknown* target);
  virtual HRESULT AddSubscription(const char* interfaceName, ZELBaseUnknown* target);
  virtual HRESULT RemoveSubscriptionsOn(const IID& iid);
  virtual HRESULT RemoveSubscriptionsOn(const char* interfaceName);
  virtual HRESULT RemoveInterfaceSubscriptions(const IID& iid, ZELBaseUnknown* target);
  virtual HRESULT RemoveInterfaceSubscriptions(const char* interfaceName, ZELBaseUnknown* target);

  // Removes every callback this object holds, on every publisher, and waits for calls of them
  // running on other threads; callbacks that those calls subscribe meanwhile go too. Two such
  // waits, each inside a callback that the other waits for, would never end; so this one does
  // not wait for a call whose thread is itself waiting in a destruction (or the call below), or
  // in a RemoveAllCallbacks (of any subscriber) that began to wait before it: that call goes on
  // once its own wait ends. Otherwise, afterwards no callback of this object is subscribed or
  // running elsewhere.
  void RemoveAllCallbacks() noexcept;
  // The same for a derived class's destructor, before it releases what its callbacks use:
  // waits, as the destructor does, for every call of them on another thread, and every
  // RemoveAllCallbacks gives way to it. Only two destructions, each waiting for a call running
  // on the other's thread, wait for each other for good: neither object could be freed safely.
  void RemoveAllCallbacksForDestruction() noexcept;

 private:
  friend struct ZELCallbackRegistry;
  ZELCallbackEntry* held_ = nullptr;  // this object's callbacks, guarded by the registry's lock
};
