// One key as list, get and explain show it: its type, the value the application reads, the
// library's default, where the value comes from and whether it is locked; for people as table
// cells, for scripts as a JSON object:
//   {"key", "catalogue": bool, "type": "double", "count": 1 (null: any length), "value": [..],
//    "default": [..] or null, "origin": "default"|"user"|"admin"|"mandatory", "file", "line",
//    "locked": bool, "declared": bool, "declaration": what declared_keys.h's DeclarationJson
//    gives, or null}
// Values are arrays, whatever their count (setting_value.h: ValueJson).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "key_state.h"

namespace zelsettings {

nlohmann::ordered_json KeyRecord(const KeyState& state, const std::optional<Value>& current);

// "0.01", "\"X\" \"Y\"", "(empty)" for an empty list, "-" for no value.
std::string ValueCell(const std::optional<Value>& value);
std::string ValueCell(const Value& value);
// "default", "user", "admin /path/Velmora.settings:3", "mandatory /path/Velmora.settings:1".
std::string OriginCell(const KeyState& state);
// Prints document on stdout (text that is not UTF-8 replaced, as JSON requires).
void PrintJson(const nlohmann::ordered_json& document);

// "file:line", or the file alone when the line is not known.
std::string Place(const std::string& file, int line);

}  // namespace zelsettings
