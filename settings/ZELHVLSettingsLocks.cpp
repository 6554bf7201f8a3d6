// Setting information and administrative locks: the repository's record for a key, whether it
// says locked, and carrying that onto a knowledge parameter's lock status.
#include "ZELHVLSettings.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "setting_info_queries.h"

namespace {

// Knowledge parameter lock statuses this library sets.
constexpr int kParamLocked = 1;
constexpr int kParamUnlocked = 3;

// The one reading of a record that IsLockedSetting and SetParamLockStatus share, so they can
// never disagree: only 'V' and 'v' mean not locked; no record means not locked.
bool RecordSaysLocked(const ZELSettingInfo* info) {
  if (!info) return false;
  char lock = 'V';
  info->GetLock(lock);
  return lock != 'V' && lock != 'v';
}

}  // namespace

HRESULT ZELHVLSettings::GetInfoKRTSetting(const char* key, ZELSettingInfo* info) {
  if (!_Repository) return E_FAIL;
  // The repository's own status is never passed on.
  return _Repository->GetInfo(key, info, 0) == 0 ? S_OK : E_FAIL;
}

#define ZEL_DEFINE_SETTING_INFO_QUERY(name, key) \
  HRESULT ZELHVLSettings::GetInfo##name(ZELSettingInfo* info) { return GetInfoKRTSetting(key, info); }
ZEL_SETTING_INFO_QUERIES(ZEL_DEFINE_SETTING_INFO_QUERY)
#undef ZEL_DEFINE_SETTING_INFO_QUERY

int ZELHVLSettings::IsLockedSetting(ZELSettingInfo* info) { return RecordSaysLocked(info) ? 1 : 0; }

HRESULT ZELHVLSettings::SetParamLockStatus(ZELICkeParm_var& param, const ZELSettingInfo* info) {
  if (!param) return E_FAIL;
  const int wanted = RecordSaysLocked(info) ? kParamLocked : kParamUnlocked;
  // A parameter already at the wanted status is left alone: carrying a lock that did not change
  // must not count as a change of the parameter.
  if (param->GetLockStatus() != wanted) param->SetLockStatus(wanted);
  return S_OK;
}
