/*
 * Ties notifications into the meta-class tree: the static MetaObject retrieves its meta-class
 * once, below the base's, and the virtual queries answer from that cached pointer.
 */
#include "ZELNotification.h"

#include "ZELMetaClass.h"
#include "platform_meta_classes.h"

ZELNotification::~ZELNotification() = default;

ZELMetaClass* ZELNotification::MetaObject() {
  static ZELMetaClass* const meta = ZELPlatformMetaClass("ZELNotification", ZELBaseUnknown::MetaObject());
  return meta;
}

ZELMetaClass* ZELNotification::GetMetaObject() const { return MetaObject(); }
const char* ZELNotification::IsA() const { return MetaObject()->IsA(); }
int ZELNotification::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
