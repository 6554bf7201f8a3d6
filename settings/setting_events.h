// The controller's change events.
// - Each event is a notification class that the platform knows by name only; no object of it is
//   ever made. Its meta-class is looked up on first use and kept while the library is loaded.
// - Concurrent first uses are safe: the platform gives one meta-class per name, so racing
//   lookups store the same pointer; every later use costs one acquire load.
#pragma once

class ZELHVLSettings;
class ZELNotification;

namespace zel::settings {

enum class SettingEvent {
  PartEditorMode,
  WorkOnSupportMode,
  KeepNoKeepModeCB,
  KeepNoKeepAvailability,
  KeepNoKeepUnavailability,
  SectionMode,
  SectionSelectiveLoadingMode,
  ChangedSettings,
};

// The event's name: the text its meta-class holds, valid for the life of the process.
const char* EventName(SettingEvent event) noexcept;

// Sends the event to the subscribers of controller, with the notification (none for the mode
// events) and the controller itself as the dispatch data.
void SendEvent(ZELHVLSettings& controller, SettingEvent event, ZELNotification* notification = nullptr) noexcept;

}  // namespace zel::settings
