// Interaction modes: the part editors that are on, and the snap, keep and section modes.
// Every setter stores the new state before it notifies, so a subscriber that reads the mode
// from its callback sees the new value; the snap and keep setters save after notifying.
#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "part_editor_registry.h"
#include "setting_events.h"

using zel::settings::SendEvent;
using zel::settings::SettingEvent;

namespace {

constexpr const char* kSnapModeKey = "SnapMode";
constexpr const char* kKeepModeKey = "HVLKeepMode";
constexpr const char* kSectionVisibilityKey = "SectionComponentsVisibility";
constexpr const char* kSectionLoadingKey = "SectionSelectiveLoadingMode";

// Stored keep modes 1 and 3 read as mode 1, 2 and 4 as mode 2; 3 and 4 survive validation.
int FoldKeepMode(int stored) {
  switch (stored) {
    case 1:
    case 3:
      return 1;
    case 2:
    case 4:
      return 2;
    default:
      return 0;
  }
}

void WriteMode(ZELSettingRepository* repository, const char* key, int value) {
  if (repository) repository->WriteSetting(key, &value, 1, 0);
}

// 0 when the key holds no int (or there is no repository).
int ReadMode(ZELSettingRepository* repository, const char* key) {
  int value = 0;
  if (repository) repository->ReadSetting(key, &value, 1);
  return value;
}

void SaveModes(ZELSettingRepository* repository) {
  if (repository) repository->SaveRepository(nullptr);
}

}  // namespace

int ZELHVLSettings::IsPartEditorOn(int id) { return zel::settings::IsPartEditorOn(id) ? 1 : 0; }

void ZELHVLSettings::SetPartEditorOn(int id, int notify) {
  if (zel::settings::SwitchPartEditorOn(id) && notify) PartEditorModify();
}

void ZELHVLSettings::SetPartEditorOff(int id, int notify) {
  if (zel::settings::SwitchPartEditorOff(id) && notify) PartEditorModify();
}

void ZELHVLSettings::SetWorkOnSupportSnap(int value, int notify) {
  WriteMode(_Repository, kSnapModeKey, value);
  if (notify) WorkOnSupportModify();
  SaveModes(_Repository);
}

int ZELHVLSettings::GetKeepMode() { return FoldKeepMode(ReadMode(_Repository, kKeepModeKey)); }

void ZELHVLSettings::SetKeepMode(int value, int notify) {
  WriteMode(_Repository, kKeepModeKey, value);
  if (notify) SendEvent(*this, SettingEvent::KeepNoKeepModeCB);
  SaveModes(_Repository);
}

void ZELHVLSettings::ValidateKeepMode() {
  const int stored = ReadMode(_Repository, kKeepModeKey);
  if (stored == 1 || stored == 2) SetKeepMode(0, 1);
}

void ZELHVLSettings::SetSectionComponentsVisibility(int value, int notify) {
  WriteMode(_Repository, kSectionVisibilityKey, value);
  if (notify) SectionModify();
}

void ZELHVLSettings::SetSectionSelectiveLoadingMode(int value, int notify) {
  WriteMode(_Repository, kSectionLoadingKey, value);
  if (notify) SectionSelectiveLoadingModeModify();
}
