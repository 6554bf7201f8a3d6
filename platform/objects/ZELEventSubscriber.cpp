/*
 * Turns a subscriber's requests into calls on ZELCallbackRegistry, which does the actual
 * bookkeeping. Requests that name a publisher check their arguments, ask that publisher for its
 * callback manager and pass the manager on together with this object. Removing everything this
 * object holds needs no manager, so the destructor and the two RemoveAllCallbacks calls go
 * straight to the registry and differ only in the ZELDropKind they pass.
 */
#include "ZELEventSubscriber.h"

#include "ZELCallbackManager.h"
#include "callback_registry.h"

ZELEventSubscriber::ZELEventSubscriber() noexcept = default;
ZELEventSubscriber::ZELEventSubscriber(const ZELEventSubscriber& other) noexcept : ZELBaseUnknown(other) {}

ZELEventSubscriber& ZELEventSubscriber::operator=(const ZELEventSubscriber& other) noexcept {
  // Assignment copies only the base's part: held_ stays as it is, so this object keeps the
  // callbacks it had and gains none of other's.
  if (this != &other) ZELBaseUnknown::operator=(other);
  return *this;
}

ZELEventSubscriber::~ZELEventSubscriber() { ZELCallbackRegistry::DropSubscriber(this, ZELDropKind::Destruction); }

void ZELEventSubscriber::RemoveAllCallbacks() noexcept {
  ZELCallbackRegistry::DropSubscriber(this, ZELDropKind::Remove);
}

void ZELEventSubscriber::RemoveAllCallbacksForDestruction() noexcept {
  ZELCallbackRegistry::DropSubscriber(this, ZELDropKind::ForDestruction);
}

ZELCallback ZELEventSubscriber::AddCallback(ZELEventSubscriber* publisher, const char* event,
                                            ZELSubscriberMethod method, void* clientData) {
  if (!publisher || !event || !method) return nullptr;
  ZELCallbackManager* manager = publisher->GetCallbackManager();
  if (!manager) return nullptr;
  return ZELCallbackRegistry::Subscribe(this, manager, event, method, clientData);
}

HRESULT ZELEventSubscriber::RemoveCallback(ZELEventSubscriber* publisher, ZELCallback callback) {
  if (!publisher || !callback) return E_INVALIDARG;
  ZELCallbackManager* manager = publisher->GetCallbackManager();
  if (!manager) return E_FAIL;
  return ZELCallbackRegistry::RemoveOne(this, manager, callback);
}

HRESULT ZELEventSubscriber::RemoveCallbacksOn(ZELEventSubscriber* publisher, const char* event) {
  if (!publisher) return E_INVALIDARG;
  ZELCallbackManager* manager = publisher->GetCallbackManager();
  if (!manager) return E_FAIL;
  ZELCallbackRegistry::RemoveHeldOn(this, manager, event);
  return S_OK;
}

// The roles are reversed here: this object is the publisher, so its own manager is used, and a
// null subscriber is passed on rather than refused.
HRESULT ZELEventSubscriber::RemoveSubscriberCallbacks(ZELEventSubscriber* subscriber) {
  ZELCallbackManager* manager = GetCallbackManager();
  if (!manager) return E_FAIL;
  ZELCallbackRegistry::RemoveOnPublisher(manager, subscriber);
  return S_OK;
}

// A class that publishes overrides this; with the null from here, AddCallback returns null and the
// removals answer E_FAIL.
ZELCallbackManager* ZELEventSubscriber::GetCallbackManager() const { return nullptr; }

HRESULT ZELEventSubscriber::AddSubscription(const IID&, ZELBaseUnknown*) { return E_NOTIMPL; }
HRESULT ZELEventSubscriber::AddSubscription(const char*, ZELBaseUnknown*) { return E_NOTIMPL; }
HRESULT ZELEventSubscriber::RemoveSubscriptionsOn(const IID&) { return E_NOTIMPL; }
HRESULT ZELEventSubscriber::RemoveSubscriptionsOn(const char*) { return E_NOTIMPL; }
HRESULT ZELEventSubscriber::RemoveInterfaceSubscriptions(const IID&, ZELBaseUnknown*) { return E_NOTIMPL; }
HRESULT ZELEventSubscriber::RemoveInterfaceSubscriptions(const char*, ZELBaseUnknown*) { return E_NOTIMPL; }
