// Base class of the platform's notifications (event payloads). Events may be sent with no
// notification object at all; their kind is then named by the event's meta-class.
#pragma once

#include "ZELBaseUnknown.h"

class ZEL_SYSTEM_API ZELNotification : public ZELBaseUnknown {
 public:
  ZELNotification() noexcept = default;
  ~ZELNotification() override;

  ZELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;

  static ZELMetaClass* MetaObject();  // "ZELNotification", derived from "ZELBaseUnknown"
};
