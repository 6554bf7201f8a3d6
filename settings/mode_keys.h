// The interaction modes' keys, each with the event that announces a change of it: the mode's
// setter sends it after storing, and a refresh that changes the mode's value sends it too. Keys
// are the catalogue's, checked when the code compiles (a misspelt or mistyped key does not build).
#pragma once

#include <cstddef>
#include <string_view>

#include "setting_events.h"
#include "settings_access.h"

namespace zel::settings {

struct ModeKey {
  ScalarKey<int> key;
  SettingEvent event;
};

inline constexpr ModeKey kSnapModeKey{"SnapMode", SettingEvent::WorkOnSupportMode};
inline constexpr ModeKey kKeepModeKey{"HVLKeepMode", SettingEvent::KeepNoKeepModeCB};
inline constexpr ModeKey kSectionModeKey{"SectionComponentsVisibility", SettingEvent::SectionMode};
inline constexpr ModeKey kSelectiveLoadingModeKey{"SectionSelectiveLoadingMode",
                                                  SettingEvent::SectionSelectiveLoadingMode};
inline constexpr const ModeKey* kModeKeys[] = {&kSnapModeKey, &kKeepModeKey, &kSectionModeKey,
                                               &kSelectiveLoadingModeKey};

namespace mode_keys_detail {
constexpr bool KeysAndEventsDiffer() {
  for (std::size_t i = 0; i < std::size(kModeKeys); ++i)
    for (std::size_t j = i + 1; j < std::size(kModeKeys); ++j)
      if (std::string_view(kModeKeys[i]->key.entry.key) == kModeKeys[j]->key.entry.key ||
          kModeKeys[i]->event == kModeKeys[j]->event)
        return false;
  return true;
}
static_assert(KeysAndEventsDiffer(), "a mode's key or event is listed twice");
}  // namespace mode_keys_detail

}  // namespace zel::settings
