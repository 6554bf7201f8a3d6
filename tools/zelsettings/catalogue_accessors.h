// The controller's own accessors for every key of the catalogue, so that the tool reads and
// sets each setting as the application does: its defaults, its types, its notifying setters.
// The table is checked when it compiles: each catalogue key has exactly one row, and a row's
// getter and setter are of its key's type and count. What goes with what (a list and its size,
// the two favourites lists) and which setters save is the catalogue's to say, not the table's.
#pragma once

#include <string_view>

#include "setting_value.h"

class ZELHVLSettings;

namespace zelsettings {

struct Accessor {
  const char* key;
  // The value the application reads (ReadValue); null for the size keys of lists.
  Value (*get)(ZELHVLSettings& settings);
  // Stores value (of the key's type; for fixed lists exactly their count). Null for the size
  // keys of lists, which only their list's setter writes (the catalogue's KeptBy); the keys a
  // setter writes are the catalogue's WrittenTogether, and whether it saves is the catalogue's
  // CatalogueEntry::saves.
  void (*set)(ZELHVLSettings& settings, const Value& value);
};

// The row of a catalogue key, or null.
const Accessor* FindAccessor(std::string_view key);
// What the application reads for the row's key; for a list's size key (no getter of its own),
// the length of the list its getter reads.
Value ReadValue(const Accessor& row, ZELHVLSettings& settings);

}  // namespace zelsettings
