// The notification of the controller's ChangedSettings event: the keys whose value, origin or
// lock changed when RefreshSettings read the settings files again, and the keys this session
// changed that the files changed too (conflicts: this session's value stays). It belongs to the
// controller and is valid while the event's callbacks run; copy what is needed later.
#pragma once

#include "ZELNotification.h"
#include "ZELSettingChange.h"
#include "ZELSurfacicResourcesInitExport.h"

class ZEL_SURFACIC_API ZELHVLSettingsChanges : public ZELNotification {
 public:
  ZELHVLSettingsChanges(const ZELSettingChange* changes, int count) noexcept;
  ~ZELHVLSettingsChanges() override;

  int GetCount() const noexcept;
  // Change index (from 0), or null outside 0 .. GetCount() - 1.
  const ZELSettingChange* GetChange(int index) const noexcept;
  // The change of key, or null when key did not change.
  const ZELSettingChange* Find(const char* key) const noexcept;

  ZELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static ZELMetaClass* MetaObject();  // "ZELHVLSettingsChanges", derived from "ZELNotification"

 private:
  const ZELSettingChange* changes_;
  int count_;
};
