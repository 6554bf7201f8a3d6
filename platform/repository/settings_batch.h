// What a ZELSettingBatch holds, for the repository that writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZELSettingBatch.h"
#include "settings_value.h"

struct ZELSettingBatch::Entries {
  struct Write {
    std::string key;
    std::uint64_t hash;
    char type;  // the letter of the call: 'i', 's', 'd' or 'S'
    long count;
    zel::settings::Value value;
  };
  std::vector<Write> writes;
  std::string refusal;  // why the first refused write was refused (reported when it was added)
};
