// What the repository knows about one setting, filled by ZELSettingRepository::GetInfo.
// A plain record that callers create on the stack; a default record says "not locked, no value".
// Readers return 0 when the record holds the asked item, non-zero when it does not.
#pragma once

#include "ZELSystemExport.h"
#include "ZELUnicodeString.h"

// Where a setting's current value comes from.
enum ZELSettingOrigin {
  ZELSettingOrigin_None = 0,     // no layer holds a value: readers keep their default
  ZELSettingOrigin_Admin = 1,    // an admin layer (its value, or its lock)
  ZELSettingOrigin_User = 2,     // the user's own file
  ZELSettingOrigin_Default = 3,  // a built-in default that a module gave the setting; never saved
};

// Where the value readers get for a setting comes from, all of it from one look at the
// repository (ZELSettingRepository::GetProvenance). A plain record; a default one says "no value".
struct ZELSettingProvenance {
  ZELSettingOrigin origin = ZELSettingOrigin_None;
  int locked = 0;  // 1 when the most authoritative lock of an admin layer decides the value
  int layer = -3;  // the layer whose entry decides: an admin layer's number (0 the most
                   // authoritative), -1 the user's, -3 none (a default, or no value); the numbers
                   // of ZELSettingRepository (ZEL_USER_LAYER, ZEL_NO_LAYER)
  int line = 0;    // that entry's line in its file; 0 when it was set in this process, or for none
  long count = 0;  // how many values readers get
};

class ZEL_SYSTEM_API ZELSettingInfo {
 public:
  ZELSettingInfo() noexcept;
  // Copies carry every item; one whose texts cannot be allocated holds no admin item.
  ZELSettingInfo(const ZELSettingInfo& other) noexcept;
  ZELSettingInfo(ZELSettingInfo&& other) noexcept;
  ZELSettingInfo& operator=(const ZELSettingInfo& other) noexcept;
  ZELSettingInfo& operator=(ZELSettingInfo&& other) noexcept;
  ~ZELSettingInfo();

  // 'V' when nothing locks the setting, 'L' when an admin layer locks it.
  long GetLock(char& lock) const noexcept;
  long GetOrigin(ZELSettingOrigin& origin) const noexcept;
  // The value the admin layers give the setting (the locking layer's when locked), written as in
  // a settings file: "double 0.01", "string \"X\" \"Y\"". Non-zero when no admin layer has one
  // (and when the text cannot be copied into value).
  long GetAdminValue(ZELUnicodeString& value) const noexcept;
  // The admin file and line that set or locked the value. Non-zero when no admin layer has one.
  long GetAdminFile(ZELUnicodeString& path) const noexcept;
  long GetAdminLine(int& line) const noexcept;

 private:
  friend class ZELSettingRepository;
  char lock_ = 'V';
  ZELSettingOrigin origin_ = ZELSettingOrigin_None;
  bool hasAdmin_ = false;
  int adminLine_ = 0;
  ZELUnicodeString adminValue_;
  ZELUnicodeString adminFile_;
};
