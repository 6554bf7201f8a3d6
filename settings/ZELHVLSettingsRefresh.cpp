// Changes made elsewhere: the repository reads its files again when asked, and the controller
// tells its subscribers, on the caller's thread, through the mode events of the keys that have
// one and through ChangedSettings, which carries every changed key.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELHVLSettingsChanges.h"
#include "ZELSettingRepository.h"
#include "setting_events.h"

using zel::settings::SendEvent;
using zel::settings::SettingEvent;

namespace {

// The keys whose change the interaction modes' own events announce.
struct KeyEvent {
  std::string_view key;
  SettingEvent event;
};
constexpr KeyEvent kKeyEvents[] = {
    {"SnapMode", SettingEvent::WorkOnSupportMode},
    {"HVLKeepMode", SettingEvent::KeepNoKeepModeCB},
    {"SectionComponentsVisibility", SettingEvent::SectionMode},
    {"SectionSelectiveLoadingMode", SettingEvent::SectionSelectiveLoadingMode},
};

// A change copied out of the repository's visit, whose texts last only as long as it.
struct OwnedChange {
  std::string key, value, file, changedFile, fileValue;
  ZELSettingChange view;
};

void Collect(const ZELSettingChange& change, void* context) {
  auto& changes = *static_cast<std::vector<OwnedChange>*>(context);
  OwnedChange& owned = changes.emplace_back();
  owned.view = change;
  owned.key = change.key;
  if (change.value) owned.value = change.value;
  if (change.file) owned.file = change.file;
  if (change.changedFile) owned.changedFile = change.changedFile;
  if (change.fileValue) owned.fileValue = change.fileValue;
}

}  // namespace

int ZELHVLSettings::GetSettingsChangeDescriptor() { return _Repository ? _Repository->GetChangeDescriptor() : -1; }

int ZELHVLSettings::RefreshSettings() {
  if (!_Repository) return -1;
  std::vector<OwnedChange> changes;
  std::vector<ZELSettingChange> views;
  try {
    _Repository->Refresh(&Collect, &changes);
    for (OwnedChange& c : changes) {
      ZELSettingChange view = c.view;
      view.key = c.key.c_str();
      view.value = c.view.value ? c.value.c_str() : nullptr;
      view.file = c.view.file ? c.file.c_str() : nullptr;
      view.changedFile = c.view.changedFile ? c.changedFile.c_str() : nullptr;
      view.fileValue = c.view.fileValue ? c.fileValue.c_str() : nullptr;
      views.push_back(view);
    }
  } catch (const std::bad_alloc&) {
    return -1;  // the repository keeps what it read; the next refresh cannot report these keys
  }
  for (const KeyEvent& entry : kKeyEvents)
    for (const ZELSettingChange& change : views)
      if (entry.key == change.key) {
        SendEvent(*this, entry.event);
        break;
      }
  if (!views.empty()) {
    ZELHVLSettingsChanges notification(views.data(), static_cast<int>(views.size()));
    SendEvent(*this, SettingEvent::ChangedSettings, &notification);
  }
  return static_cast<int>(views.size());
}
