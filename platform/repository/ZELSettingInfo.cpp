#include "ZELSettingInfo.h"

#include "ZELUnicodeString.h"

ZELSettingInfo::ZELSettingInfo() noexcept = default;

long ZELSettingInfo::GetLock(char& lock) const noexcept {
  lock = lock_;
  return 0;
}

long ZELSettingInfo::GetOrigin(ZELSettingOrigin& origin) const noexcept {
  origin = origin_;
  return 0;
}

long ZELSettingInfo::GetAdminValue(ZELUnicodeString& value) const noexcept {
  if (!hasAdmin_) return 1;
  value = adminValue_.c_str();
  return 0;
}

long ZELSettingInfo::GetAdminFile(ZELUnicodeString& path) const noexcept {
  if (!hasAdmin_) return 1;
  path = adminFile_.c_str();
  return 0;
}

long ZELSettingInfo::GetAdminLine(int& line) const noexcept {
  if (!hasAdmin_) return 1;
  line = adminLine_;
  return 0;
}
