// explain: each layer's entry for one key with its file and line, the value the application
// reads, and which layer decides it and why.
#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "command_support.h"
#include "commands.h"
#include "key_report.h"
#include "text_table.h"

namespace zelsettings {

namespace {

std::string Reason(const KeyState& state) {
  const std::string where = Place(state.winnerFile, state.winnerLine);
  switch (state.winner) {
    case Winner::Lock:
      return "locked by " + where + ": the most authoritative lock decides" +
             (state.user.present ? "; the user's value is kept and counts again once the lock goes" : "");
    case Winner::User: return "the user's own value (" + where + "); no admin layer locks the key";
    case Winner::Admin:
      return "the administrator's value (" + where + "), from the least authoritative admin layer that has one;" +
             " the user has none and no layer locks the key";
    case Winner::Default:
      return state.catalogue ? "no layer holds a value: the library's default" : "no layer holds a value";
  }
  return "";
}

// The library keeps its default when the deciding value is not of the key's type.
std::string Note(const KeyState& state) {
  if (!state.catalogue || !state.stored || ReadableAs(*state.stored, TypeOf(*state.catalogue))) return "";
  return std::string("the stored value is not read as ") + zel::settings::TypeName(TypeOf(*state.catalogue)) +
         ": the library keeps its default";
}

std::string EntryCell(const LayerEntry& entry) {
  if (entry.present) return entry.text + (entry.locked ? " locked" : "");
  return access(entry.file.c_str(), F_OK) == 0 ? "(no entry)" : "(no file)";
}

nlohmann::ordered_json LayerJson(const char* layer, int index, const LayerEntry& entry) {
  nlohmann::ordered_json json;
  json["layer"] = layer;
  json["index"] = index >= 0 ? nlohmann::ordered_json(index) : nlohmann::ordered_json(nullptr);
  json["file"] = entry.file;
  json["present"] = entry.present;
  json["line"] = entry.present && entry.line > 0 ? nlohmann::ordered_json(entry.line) : nlohmann::ordered_json(nullptr);
  json["locked"] = entry.locked;
  json["value"] = entry.value ? ValueJson(*entry.value) : nlohmann::ordered_json(nullptr);
  json["text"] = entry.present ? nlohmann::ordered_json(entry.text) : nlohmann::ordered_json(nullptr);
  return json;
}

}  // namespace

ExitStatus RunExplain(const std::string& repository, const std::string& key, bool json) {
  std::unique_ptr<Session> session = OpenSession(repository);
  KeyState state = InspectKnown(*session, key);
  std::optional<Value> current = CurrentValue(*session, state);
  std::optional<Value> fallback = state.catalogue ? DefaultOf(*state.catalogue) : std::nullopt;

  if (json) {
    nlohmann::ordered_json document = KeyRecord(state, current);
    document["layers"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < state.admin.size(); ++i)
      document["layers"].push_back(LayerJson("admin", static_cast<int>(i), state.admin[i]));
    document["layers"].push_back(LayerJson("user", -1, state.user));
    document["winner"] = WinnerName(state.winner);
    document["reason"] = Reason(state);
    std::string note = Note(state);
    document["note"] = note.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(note);
    PrintJson(document);
    return kSuccess;
  }

  std::cout << key << ": " << TypeLabel(state);
  if (state.catalogue) std::cout << ", default " << ValueCell(fallback);
  std::cout << (state.catalogue ? "" : " (not in the catalogue)") << '\n';
  TextTable table;
  for (std::size_t i = 0; i < state.admin.size(); ++i)
    table.Add({"  admin " + std::to_string(i),
               Place(state.admin[i].file, state.admin[i].present ? state.admin[i].line : 0),
               EntryCell(state.admin[i])});
  table.Add({"  user", Place(state.user.file, state.user.present ? state.user.line : 0), EntryCell(state.user)});
  table.Print(std::cout);
  std::cout << "value: " << ValueCell(current) << '\n';
  std::cout << "wins: " << WinnerName(state.winner) << ": " << Reason(state) << '\n';
  if (std::string note = Note(state); !note.empty()) std::cout << "note: " << note << '\n';
  return kSuccess;
}

}  // namespace zelsettings
