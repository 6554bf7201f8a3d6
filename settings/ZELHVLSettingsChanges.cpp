/*
 * Presents a borrowed array of setting changes as a notification that can be read by index or
 * searched by key. Nothing here copies or frees the array, so it must outlive the object.
 */
#include "ZELHVLSettingsChanges.h"

#include <cstring>

#include "ZELMetaClass.h"

// A null array forces the count to 0, which keeps GetChange and Find from reaching the null
// pointer.
ZELHVLSettingsChanges::ZELHVLSettingsChanges(const ZELSettingChange* changes, int count) noexcept
    : changes_(changes), count_(changes ? count : 0) {}

ZELHVLSettingsChanges::~ZELHVLSettingsChanges() = default;

int ZELHVLSettingsChanges::GetCount() const noexcept { return count_; }

const ZELSettingChange* ZELHVLSettingsChanges::GetChange(int index) const noexcept {
  return index >= 0 && index < count_ ? &changes_[index] : nullptr;
}

// The match is exact and case-sensitive, and the first entry wins if a key occurs twice.
const ZELSettingChange* ZELHVLSettingsChanges::Find(const char* key) const noexcept {
  if (!key) return nullptr;
  for (int i = 0; i < count_; ++i)
    if (std::strcmp(changes_[i].key, key) == 0) return &changes_[i];
  return nullptr;
}

ZELMetaClass* ZELHVLSettingsChanges::MetaObject() {
  static ZELMetaClass* const meta =
      fct_RetrieveMetaObject("ZELHVLSettingsChanges", TypeOfClass_Implementation, ZELNotification::MetaObject(),
                             "ZELNull", "ZELSurfacicResources", 20);
  return meta;
}

ZELMetaClass* ZELHVLSettingsChanges::GetMetaObject() const { return MetaObject(); }
const char* ZELHVLSettingsChanges::IsA() const { return MetaObject()->IsA(); }
int ZELHVLSettingsChanges::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
