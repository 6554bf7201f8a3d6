// explain: each layer's entry for one key with its file and line, whether each layer's file was
// read, missing or unreadable, the bad lines naming the key that the library skipped, the value
// the application reads, and which layer decides it and why. A layer that cannot be read makes
// the answer incomplete: exit status 1.
#include <iostream>
#include <nlohmann/json.hpp>

#include "ZELSettingRepository.h"
#include "command_support.h"
#include "commands.h"
#include "declared_keys.h"
#include "key_report.h"
#include "text_table.h"

namespace zelsettings {

namespace {

// Puts into words why the winner recorded in the state decides; both the JSON document and the
// "wins:" line use it. It chooses nothing itself, so a new Winner value needs a case here or the
// reason comes out empty.
std::string Reason(const KeyState& state) {
  const std::string where = Place(state.winnerFile, state.winnerLine);
  const std::string mandatory =
      state.winnerLayer && state.winnerLayer->kind == LayerKind::Mandatory ? " (the mandatory layer)" : "";
  switch (state.winner) {
    case Winner::Lock:
      return "locked by " + where + mandatory + ": the most authoritative lock decides" +
             (state.user.present ? "; the user's value is kept and counts again once the lock goes" : "");
    case Winner::User: return "the user's own value (" + where + "); no admin layer locks the key";
    case Winner::Admin:
      return "the administrator's value (" + where + mandatory +
             "), from the least authoritative admin layer that has one; the user has none and no layer locks the key";
    case Winner::Default:
      // Only a catalogued key is credited with a library default; for another key, declared or
      // not, the text says just that no layer has a value.
      return state.catalogue ? "no layer holds a value: the library's default" : "no layer holds a value";
  }
  return "";
}

// Gives the admin layers in their stored order and the user's last, so that rows, JSON and notes
// agree on the order. The pointers lead into state, which has to outlive the list and keep its
// admin entries unmoved.
std::vector<const LayerEntry*> EveryLayer(const KeyState& state) {
  std::vector<const LayerEntry*> layers;
  for (const LayerEntry& entry : state.admin) layers.push_back(&entry);
  layers.push_back(&state.user);
  return layers;
}

// What the answer leaves out or cannot vouch for: a value the library does not read as the key's
// type, lines for the key that were skipped, layers that cannot be read or that others can change.
std::vector<std::string> Notes(const KeyState& state) {
  std::vector<std::string> notes;
  if (state.catalogue && state.stored && !ReadableAs(*state.stored, TypeOf(*state.catalogue)))
    notes.push_back(std::string("the stored value is not read as ") + TypeName(TypeOf(*state.catalogue)) +
                    ": the library keeps its default");
  // The tests below are independent, so one layer can add several notes: two skipped lines and a
  // warning about who can change the file give three.
  for (const LayerEntry* entry : EveryLayer(state)) {
    const Layer& layer = *entry->layer;
    for (const Layer::Skipped& skipped : entry->skipped)
      notes.push_back(Place(layer.file, skipped.line) + " names " + state.key + " but is skipped (" + skipped.reason +
                      "): it does not count");
    if (layer.state == ZELSettingRepository::LayerFileUnreadable)
      notes.push_back(
          layer.file + " cannot be read (" + layer.reason + "): " +
          (layer.kind == LayerKind::User ? "the user's values are not known" : "its values and locks are not applied"));
    if (!layer.unsafe.empty())
      notes.push_back(layer.file +
                      (layer.kind == LayerKind::Mandatory ? " is applied, but the lockdown is not safe: "
                                                          : " is applied, but others can change it: ") +
                      layer.unsafe);
  }
  return notes;
}

// Settles the exit status in RunExplain. A missing file does not count, since it has no entries
// that could have gone unseen.
bool AnyUnreadable(const KeyState& state) {
  for (const LayerEntry* entry : EveryLayer(state))
    if (entry->layer->state == ZELSettingRepository::LayerFileUnreadable) return true;
  return false;
}

// Fills the value cell of a layer that has neither an entry nor a skipped line for the key;
// AddRows handles those cases first, so "(no entry)" is never shown beside a skipped line.
std::string StateCell(const LayerEntry& entry) {
  switch (entry.layer->state) {
    case ZELSettingRepository::LayerFileRead: return "(no entry)";
    case ZELSettingRepository::LayerFileUnreadable: return "(unreadable: " + entry.layer->reason + ")";
    default: return "(no file)";
  }
}

// The layer's row, then a row for each of its skipped lines that name the key.
void AddRows(TextTable& table, const LayerEntry& entry) {
  const std::string label = "  " + entry.layer->label;
  std::size_t skipped = 0;
  if (entry.present) {
    table.Add({label, Place(entry.file, entry.line), entry.text + (entry.locked ? " locked" : "")});
  } else if (!entry.skipped.empty()) {
    table.Add({label, Place(entry.file, entry.skipped[0].line), "(skipped: " + entry.skipped[0].reason + ")"});
    skipped = 1;
  } else {
    table.Add({label, entry.file, StateCell(entry)});
  }
  for (; skipped < entry.skipped.size(); ++skipped)
    table.Add({"", Place(entry.file, entry.skipped[skipped].line), "(skipped: " + entry.skipped[skipped].reason + ")"});
}

nlohmann::ordered_json LayerJson(const LayerEntry& entry) {
  const Layer& layer = *entry.layer;
  // Turns an absent value into JSON null instead of leaving the field out, so that each layer
  // object has the same fields. Both arguments are evaluated before the call, whatever has says.
  auto optional = [](bool has, auto value) { return has ? nlohmann::ordered_json(value) : nlohmann::ordered_json(); };
  nlohmann::ordered_json json;
  json["layer"] = KindName(layer.kind);
  json["index"] = optional(layer.index >= 0, layer.index);
  json["file"] = entry.file;
  json["state"] = FileStateName(layer.state);
  json["reason"] = optional(!layer.reason.empty(), layer.reason);
  json["unsafe"] = optional(!layer.unsafe.empty(), layer.unsafe);
  json["present"] = entry.present;
  json["line"] = optional(entry.present && entry.line > 0, entry.line);
  json["locked"] = entry.locked;
  // Not passed through optional: its argument would dereference entry.value even when that is
  // empty.
  json["value"] = entry.value ? ValueJson(*entry.value) : nlohmann::ordered_json(nullptr);
  json["text"] = optional(entry.present, entry.text);
  json["skipped"] = nlohmann::ordered_json::array();
  for (const Layer::Skipped& skipped : entry.skipped)
    json["skipped"].push_back({{"line", skipped.line}, {"reason", skipped.reason}});
  return json;
}

}  // namespace

ExitStatus RunExplain(const std::string& repository, const std::string& key, bool json) {
  std::unique_ptr<Session> session = OpenSession(repository);
  KeyState state = InspectKnown(*session, key);
  std::optional<Value> current = CurrentValue(*session, state);
  std::optional<Value> fallback = DefaultValue(state);
  const std::vector<std::string> notes = Notes(state);
  // Settled before anything is printed, so that the JSON and the text form end with the same
  // status; the answer is still printed in full when a layer is unreadable.
  const ExitStatus status = AnyUnreadable(state) ? kRefused : kSuccess;

  if (json) {
    // Starts from the same record that get --json prints and appends the layers and the verdict,
    // so a change to KeyRecord shows in both commands.
    nlohmann::ordered_json document = KeyRecord(state, current);
    document["layers"] = nlohmann::ordered_json::array();
    for (const LayerEntry* entry : EveryLayer(state)) document["layers"].push_back(LayerJson(*entry));
    document["winner"] = WinnerName(state.winner);
    document["reason"] = Reason(state);
    document["notes"] = notes;
    PrintJson(document);
    return status;
  }

  std::cout << key << ": " << TypeLabel(state);
  if (state.catalogue || state.declaration) std::cout << ", default " << ValueCell(fallback);
  if (state.declaration) std::cout << ", declared by " << DeclaredPlace(*state.declaration);
  std::cout << (state.catalogue || state.declaration ? "" : " (not in the catalogue, not declared)") << '\n';
  TextTable table;
  for (const LayerEntry* entry : EveryLayer(state)) AddRows(table, *entry);
  table.Print(std::cout);
  std::cout << "value: " << ValueCell(current) << '\n';
  std::cout << "wins: " << WinnerName(state.winner) << ": " << Reason(state) << '\n';
  for (const std::string& note : notes) std::cout << "note: " << note << '\n';
  return status;
}

}  // namespace zelsettings
