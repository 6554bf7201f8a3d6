/*
 * Forwards dispatching, counting and cleanup to ZELCallbackRegistry, passing the manager's own
 * address as the publisher. The manager itself only answers for its meta-class and names itself as
 * its callback manager.
 */
#include "ZELCallbackManager.h"

#include "ZELMetaClass.h"
#include "callback_registry.h"
#include "platform_meta_classes.h"

ZELCallbackManager::ZELCallbackManager() noexcept = default;
ZELCallbackManager::ZELCallbackManager(const ZELCallbackManager& other) noexcept : ZELEventSubscriber(other) {}

ZELCallbackManager& ZELCallbackManager::operator=(const ZELCallbackManager& other) noexcept {
  if (this != &other) ZELEventSubscriber::operator=(other);
  return *this;
}

// Runs before the base destructors, so the registry is told while this address still belongs to a
// manager.
ZELCallbackManager::~ZELCallbackManager() { ZELCallbackRegistry::DropPublisher(this); }

ZELMetaClass* ZELCallbackManager::MetaObject() {
  static ZELMetaClass* const meta = ZELPlatformMetaClass("ZELCallbackManager", ZELBaseUnknown::MetaObject());
  return meta;
}

ZELMetaClass* ZELCallbackManager::GetMetaObject() const { return MetaObject(); }
// Uses the static MetaObject, not the virtual GetMetaObject as the root does, so a class derived
// from the manager must override IsA and IsAKindOf too to answer under its own name.
const char* ZELCallbackManager::IsA() const { return MetaObject()->IsA(); }
int ZELCallbackManager::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
ZELCallbackManager* ZELCallbackManager::GetCallbackManager() const { return const_cast<ZELCallbackManager*>(this); }

void ZELCallbackManager::DispatchCallbacks(const char* event, ZELNotification* notification, void* dispatchData) {
  ZELCallbackRegistry::Dispatch(this, event, notification, dispatchData);
}

int ZELCallbackManager::GetCallbackCount(const char* event) const { return ZELCallbackRegistry::Count(this, event); }
