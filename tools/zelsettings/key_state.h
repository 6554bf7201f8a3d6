// What every layer of the repository holds for one key, and which layer decides its value, as
// the library's provenance of the key says (the most authoritative admin lock, else the user's
// value, else the least authoritative admin value, else nothing: the library's default). Read
// from the repository's inspection calls; inspect before building the controller, whose
// start-up defaults are not in any file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "repository_layers.h"
#include "session.h"
#include "setting_value.h"

class ZELSettingDeclaration;

namespace zelsettings {

struct LayerEntry {
  const Layer* layer = nullptr;  // the session's (Session::Layers)
  std::string file;              // the layer's settings file
  bool present = false;          // the layer holds the key
  int line = 0;                  // where it stands in the file (0: set in this process)
  bool locked = false;
  std::string text;  // as the file writes it: "double 0.01"
  std::optional<Value> value;
  std::vector<Layer::Skipped> skipped;  // the layer's bad lines that name the key
};

enum class Winner { Lock, User, Admin, Default };
const char* WinnerName(Winner winner);  // "lock", "user", "admin", "default"

struct KeyState {
  std::string key;
  const zel::settings::CatalogueEntry* catalogue = nullptr;  // null outside the catalogue
  const ZELSettingDeclaration* declaration = nullptr;        // the repository's declaration; null: none
  std::vector<LayerEntry> admin;                             // most authoritative first
  LayerEntry user;
  Winner winner = Winner::Default;
  const Layer* winnerLayer = nullptr;  // the layer that decides (the session's; null for Default)
  std::string winnerFile;              // its file
  int winnerLine = 0;                  // the deciding entry's line (0: set in this process)
  std::optional<Value> stored;         // the value the layers resolve to
};

KeyState Inspect(Session& session, const std::string& key);

// Every key of the catalogue, every declared key and every other key that a layer holds, sorted.
std::vector<std::string> KnownKeys(Session& session);
// A key of the catalogue, a declared one, one that some layer holds, or one that a skipped line names.
bool IsKnown(Session& session, const std::string& key);

// What the application reads: the controller's accessor for a catalogue key (builds the
// controller), else the stored value, else a declared key's default; nullopt when nothing is
// stored for another key.
std::optional<Value> CurrentValue(Session& session, const KeyState& state);

// "double", "double[3]", "string[]" (a list of any length); from the declaration outside the
// catalogue, else from the stored value.
std::string TypeLabel(const KeyState& state);
// The library's default: the catalogue's, else the declaration's; nullopt for none.
std::optional<Value> DefaultValue(const KeyState& state);
// The value type of the key: the catalogue's, else the declaration's, else the stored value's.
std::optional<ValueType> KeyType(const KeyState& state);

}  // namespace zelsettings
