// Event names and dispatchers of the controller; the events themselves are in setting_events.
#include "ZELHVLSettings.h"
#include "setting_events.h"

using zel::settings::EventName;
using zel::settings::SendEvent;
using zel::settings::SettingEvent;

// The name methods and the dispatchers below share the SettingEvent values: a client that
// subscribes with PartEditorMode() is reached by PartEditorModify() because both use
// SettingEvent::PartEditorMode. Change one side alone and the event goes out under another name
// than clients listen for.
const char* ZELHVLSettings::PartEditorMode() { return EventName(SettingEvent::PartEditorMode); }
const char* ZELHVLSettings::WorkOnSupportMode() { return EventName(SettingEvent::WorkOnSupportMode); }
const char* ZELHVLSettings::KeepNoKeepModeCB() { return EventName(SettingEvent::KeepNoKeepModeCB); }
const char* ZELHVLSettings::KeepNoKeepAvailability() { return EventName(SettingEvent::KeepNoKeepAvailability); }
const char* ZELHVLSettings::KeepNoKeepUnavailability() { return EventName(SettingEvent::KeepNoKeepUnavailability); }
const char* ZELHVLSettings::SectionMode() { return EventName(SettingEvent::SectionMode); }
const char* ZELHVLSettings::SectionSelectiveLoadingMode() {
  return EventName(SettingEvent::SectionSelectiveLoadingMode);
}
const char* ZELHVLSettings::ChangedSettings() { return EventName(SettingEvent::ChangedSettings); }

void ZELHVLSettings::PartEditorModify() { SendEvent(*this, SettingEvent::PartEditorMode); }
void ZELHVLSettings::WorkOnSupportModify() { SendEvent(*this, SettingEvent::WorkOnSupportMode); }
// Availability is two separate events, not one event carrying a state. A client that follows both
// directions has to subscribe to KeepNoKeepAvailability and to KeepNoKeepUnavailability, since
// each dispatcher sends just its own.
void ZELHVLSettings::KeepNoKeepAvailable() { SendEvent(*this, SettingEvent::KeepNoKeepAvailability); }
void ZELHVLSettings::KeepNoKeepUnavailable() { SendEvent(*this, SettingEvent::KeepNoKeepUnavailability); }
void ZELHVLSettings::SectionModify() { SendEvent(*this, SettingEvent::SectionMode); }
void ZELHVLSettings::SectionSelectiveLoadingModeModify() {
  SendEvent(*this, SettingEvent::SectionSelectiveLoadingMode);
}
