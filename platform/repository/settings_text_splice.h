// Splicing changed entries into a settings file's text as this library writes it (its header,
// then one line per key, keys sorted): the lines between two changed keys are copied in one piece
// and each changed key's place is found by a search, so that many changes cost little more than
// one pass over the lines. The result is exactly the text a full rewrite gives, as long as every
// line of a key not among the changes says what that key holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings_value.h"

namespace zel::settings {

struct SplicedEntry {
  std::string_view key;
  const Value* value;  // null: the key's line goes
};

// changed: sorted by key, each key once.
std::string SpliceSortedText(std::string_view file, const std::vector<SplicedEntry>& changed);

}  // namespace zel::settings
