/*
 * Turns an inspected KeyState into a JSON record for scripts or short cells for tables. Both forms
 * take the layer's name from OriginName, so they agree on where a value comes from. The current
 * value is passed in by the caller, because nothing here has a session to read it from.
 */
#include "key_report.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "ZELSettingDeclaration.h"
#include "declared_keys.h"

namespace zelsettings {

namespace {

// "default", "user", "admin" or "mandatory": the layer that decides.
std::string OriginName(const KeyState& state) {
  return state.winnerLayer ? KindName(state.winnerLayer->kind) : "default";
}

nlohmann::ordered_json OptionalValue(const std::optional<Value>& value) {
  return value ? ValueJson(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void PrintJson(const nlohmann::ordered_json& document) {
  // The library's default handler throws on text that is not valid UTF-8; replace keeps one badly
  // encoded value from losing the whole document.
  std::cout << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

std::string Place(const std::string& file, int line) { return line > 0 ? file + ":" + std::to_string(line) : file; }

nlohmann::ordered_json KeyRecord(const KeyState& state, const std::optional<Value>& current) {
  nlohmann::ordered_json record;
  record["key"] = state.key;
  record["catalogue"] = state.catalogue != nullptr;
  std::optional<ValueType> type = KeyType(state);
  record["type"] = type ? nlohmann::ordered_json(TypeName(*type)) : nlohmann::ordered_json(nullptr);
  // How many values the key takes; null for a list of any length, which every key outside the
  // catalogue may be. The value's own length is that of "value".
  const long count = state.catalogue ? state.catalogue->count : state.declaration ? state.declaration->GetCount() : 0;
  record["count"] = count ? nlohmann::ordered_json(count) : nlohmann::ordered_json(nullptr);
  record["value"] = OptionalValue(current);
  record["default"] = OptionalValue(DefaultValue(state));
  record["origin"] = OriginName(state);
  record["file"] =
      state.winner == Winner::Default ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(state.winnerFile);
  record["line"] = state.winnerLine > 0 ? nlohmann::ordered_json(state.winnerLine) : nlohmann::ordered_json(nullptr);
  record["locked"] = state.winner == Winner::Lock;
  record["declared"] = state.declaration != nullptr;
  record["declaration"] = DeclarationJson(state.declaration);
  return record;
}

// "-" means there is no value at all, while "(empty)" is a value that holds an empty list.
std::string ValueCell(const std::optional<Value>& value) { return value ? ValueCell(*value) : "-"; }

std::string ValueCell(const Value& value) { return value.GetCount() == 0 ? "(empty)" : ValuesText(value); }

std::string OriginCell(const KeyState& state) {
  switch (state.winner) {
    case Winner::Lock:
    case Winner::Admin: return OriginName(state) + " " + Place(state.winnerFile, state.winnerLine);
    case Winner::User: return "user";
    case Winner::Default: return "default";
  }
  return "default";
}

}  // namespace zelsettings
