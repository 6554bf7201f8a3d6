// What a process of the settings library reads, as the harness compares it.
#pragma once

#include <string>

#include "ZELSettingRepository.h"
#include "settings_text.h"

namespace zel::faults {

// Every key's entry in layer, as a settings file writes it ("int 5"); by default the value
// readers get.
Entries Snapshot(ZELSettingRepository& repository, int layer = ZELSettingRepository::ZEL_CURRENT_VALUE);
// Writes one int; false when the library refuses it.
bool SetInt(ZELSettingRepository& repository, const std::string& key, int value);

}  // namespace zel::faults
