#include "ZELSettingInfo.h"

namespace {

// The reader's copy of an item's text: non-zero when its memory failed. A failed assignment
// leaves to as it was, which is then shorter than from (it had no room for from's text).
long CopyText(const ZELUnicodeString& from, ZELUnicodeString& to) noexcept {
  to = from;
  return to.GetLengthInByte() == from.GetLengthInByte() ? 0 : 1;
}

}  // namespace

ZELSettingInfo::ZELSettingInfo() noexcept = default;
ZELSettingInfo::ZELSettingInfo(ZELSettingInfo&& other) noexcept = default;
ZELSettingInfo& ZELSettingInfo::operator=(ZELSettingInfo&& other) noexcept = default;
ZELSettingInfo::~ZELSettingInfo() = default;

ZELSettingInfo::ZELSettingInfo(const ZELSettingInfo& other) noexcept { *this = other; }

ZELSettingInfo& ZELSettingInfo::operator=(const ZELSettingInfo& other) noexcept {
  if (this == &other) return *this;
  lock_ = other.lock_;
  origin_ = other.origin_;
  adminLine_ = other.adminLine_;
  // A text that cannot be copied must not pass for the admin layer's: the copy then holds no
  // admin item, and its readers say so.
  hasAdmin_ =
      other.hasAdmin_ && CopyText(other.adminValue_, adminValue_) == 0 && CopyText(other.adminFile_, adminFile_) == 0;
  return *this;
}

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
  return CopyText(adminValue_, value);
}

long ZELSettingInfo::GetAdminFile(ZELUnicodeString& path) const noexcept {
  if (!hasAdmin_) return 1;
  return CopyText(adminFile_, path);
}

long ZELSettingInfo::GetAdminLine(int& line) const noexcept {
  if (!hasAdmin_) return 1;
  line = adminLine_;
  return 0;
}
