// The controller's own accessors for every key of the catalogue, so that the tool reads and
// sets each setting as the application does: its defaults, its types, its notifying setters.
// The table is checked when it compiles: each catalogue key has exactly one row, and a row's
// getter and setter are of its key's type and count.
#pragma once

#include <string_view>

#include "setting_value.h"

class ZELHVLSettings;

namespace zelsettings {

struct Accessor {
  const char* key;
  // The value the application reads.
  Value (*get)(ZELHVLSettings& settings);
  // Stores value (of the key's type; for fixed lists exactly their count). Null for the size
  // keys of lists, which only their list's setter writes (the catalogue's KeptBy); the keys a
  // setter writes are the catalogue's WrittenTogether.
  void (*set)(ZELHVLSettings& settings, const Value& value);
  bool saves = false;  // set saves the repository itself (the snap and keep modes, favourites)
};

// The row of a catalogue key, or null.
const Accessor* FindAccessor(std::string_view key);

}  // namespace zelsettings
