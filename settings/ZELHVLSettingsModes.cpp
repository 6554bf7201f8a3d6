// Interaction modes: the part editors that are on, and the snap, keep and section modes.
// Every setter stores the new state before it notifies, so a subscriber that reads the mode
// from its callback sees the new value; those whose catalogue entry says so (the snap and keep
// modes) save after notifying.
#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "mode_keys.h"
#include "part_editor_registry.h"
#include "setting_events.h"
#include "settings_access.h"

using zel::settings::ReadScalar;
using zel::settings::SaveIfItsSetterSaves;
using zel::settings::SendEvent;
using zel::settings::Set;
using zel::settings::SettingEvent;

namespace {

// Stored keep modes 1 and 3 read as mode 1, 2 and 4 as mode 2; 3 and 4 survive validation.
int FoldKeepMode(int stored) {
  switch (stored) {
    case 1:
    case 3: return 1;
    case 2:
    case 4: return 2;
    default: return 0;
  }
}

// 0 when nothing readable as an int is stored, or there is no repository.
int StoredKeepMode(ZELSettingRepository* repository) {
  return ReadScalar(repository, zel::settings::kKeepModeKey.key.entry.prepared, 0);
}

}  // namespace

int ZELHVLSettings::IsPartEditorOn(int id) { return zel::settings::IsPartEditorOn(id) ? 1 : 0; }

void ZELHVLSettings::SetPartEditorOn(int id, int notify) {
  if (zel::settings::SwitchPartEditorOn(id) && notify) PartEditorModify();
}

void ZELHVLSettings::SetPartEditorOff(int id, int notify) {
  if (zel::settings::SwitchPartEditorOff(id) && notify) PartEditorModify();
}

namespace {

// Stores the mode, sends its event when asked (even for a refused write: subscribers read the
// mode back), then saves where the catalogue says its setter saves.
void SetMode(ZELHVLSettings& controller, ZELSettingRepository* repository, const zel::settings::ModeKey& mode,
             int value, int notify) {
  Set<int>(repository, mode.key, value);
  if (notify) SendEvent(controller, mode.event);
  SaveIfItsSetterSaves(repository, mode.key.entry);
}

}  // namespace

void ZELHVLSettings::SetWorkOnSupportSnap(int value, int notify) {
  SetMode(*this, _Repository, zel::settings::kSnapModeKey, value, notify);
}

int ZELHVLSettings::GetKeepMode() { return FoldKeepMode(StoredKeepMode(_Repository)); }

void ZELHVLSettings::SetKeepMode(int value, int notify) {
  SetMode(*this, _Repository, zel::settings::kKeepModeKey, value, notify);
}

void ZELHVLSettings::ValidateKeepMode() {
  const int stored = StoredKeepMode(_Repository);
  if (stored == 1 || stored == 2) SetKeepMode(0, 1);
}

void ZELHVLSettings::SetSectionComponentsVisibility(int value, int notify) {
  SetMode(*this, _Repository, zel::settings::kSectionModeKey, value, notify);
}

void ZELHVLSettings::SetSectionSelectiveLoadingMode(int value, int notify) {
  SetMode(*this, _Repository, zel::settings::kSelectiveLoadingModeKey, value, notify);
}
