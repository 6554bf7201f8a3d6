// Changes made elsewhere: the repository reads its files again when asked, and the controller
// tells its subscribers, on the caller's thread, through the mode events of the keys that have
// one and through ChangedSettings, which carries every changed key.
#include <array>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELHVLSettingsChanges.h"
#include "ZELSettingRepository.h"
#include "mode_keys.h"
#include "setting_events.h"
#include "settings_access.h"

using zel::settings::SendEvent;
using zel::settings::SettingEvent;

namespace {

using zel::settings::kModeKeys;
constexpr std::size_t kModes = std::size(kModeKeys);

// The modes as this session's getters read them.
std::array<int, kModes> ReadModes(ZELSettingRepository* repository) {
  std::array<int, kModes> modes{};
  for (std::size_t i = 0; i < kModes; ++i) modes[i] = zel::settings::Get<int>(repository, kModeKeys[i]->key);
  return modes;
}

// A change copied out of the repository's visit, whose texts last only as long as it.
struct OwnedChange {
  std::string key, value, file, changedFile, fileValue;
  ZELSettingChange view;
};

struct Collected {
  std::vector<OwnedChange> changes;
  bool complete = true;  // false once a copy ran out of memory
};

// Called by the repository: no exception may go back through it.
void Collect(const ZELSettingChange& change, void* context) noexcept {
  auto& collected = *static_cast<Collected*>(context);
  if (!collected.complete) return;
  try {
    OwnedChange& owned = collected.changes.emplace_back();
    owned.view = change;
    owned.key = change.key;
    if (change.value) owned.value = change.value;
    if (change.file) owned.file = change.file;
    if (change.changedFile) owned.changedFile = change.changedFile;
    if (change.fileValue) owned.fileValue = change.fileValue;
  } catch (const std::bad_alloc&) {
    collected.complete = false;
  }
}

}  // namespace

int ZELHVLSettings::GetSettingsChangeDescriptor() { return _Repository ? _Repository->GetChangeDescriptor() : -1; }

int ZELHVLSettings::RefreshSettings() {
  if (!_Repository) return -1;
  const std::array<int, kModes> before = ReadModes(_Repository);
  Collected collected;
  std::vector<ZELSettingChange> views;
  _Repository->Refresh(&Collect, &collected);
  // The repository keeps what it read; the next refresh cannot report these keys.
  if (!collected.complete) return -1;
  try {
    views.reserve(collected.changes.size());
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (OwnedChange& c : collected.changes) {
    ZELSettingChange view = c.view;
    view.key = c.key.c_str();
    view.value = c.view.value ? c.value.c_str() : nullptr;
    view.file = c.view.file ? c.file.c_str() : nullptr;
    view.changedFile = c.view.changedFile ? c.changedFile.c_str() : nullptr;
    view.fileValue = c.view.fileValue ? c.fileValue.c_str() : nullptr;
    views.push_back(view);
  }
  if (views.empty()) return 0;
  // A mode's event says that the mode the session reads changed: a key reported because its
  // origin or lock changed, or for a conflict that kept this session's value, sends none.
  const std::array<int, kModes> after = ReadModes(_Repository);
  for (std::size_t i = 0; i < kModes; ++i) {
    if (after[i] == before[i]) continue;
    for (const ZELSettingChange& change : views)
      if (kModeKeys[i]->key.entry.prepared.View() == change.key) {
        SendEvent(*this, kModeKeys[i]->event);
        break;
      }
  }
  ZELHVLSettingsChanges notification(views.data(), static_cast<int>(views.size()));
  SendEvent(*this, SettingEvent::ChangedSettings, &notification);
  return static_cast<int>(views.size());
}
