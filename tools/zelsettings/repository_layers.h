// The layers of a repository as the library found their files when the tool opened it: each
// admin layer, most authoritative first (the mandatory one first of all), then the user's; with
// each file's state, why it could not be read, why its permissions are not safe, and the bad
// lines the library skipped.
#pragma once

#include <string>
#include <vector>

class ZELSettingRepository;

namespace zelsettings {

// What a layer is, from the library's kind of each admin layer.
enum class LayerKind { Mandatory, Admin, User };
// "mandatory", "admin" or "user", as the tool's output names the layers.
const char* KindName(LayerKind kind);

struct Layer {
  int index = 0;  // the admin layer's number, or ZELSettingRepository::ZEL_USER_LAYER
  LayerKind kind = LayerKind::User;
  std::string label;     // for people: "mandatory", "admin 1", "user"
  std::string file;      // the layer's settings file
  bool builtIn = false;  // an admin folder no variable named: the mandatory one, or the default
  int state = 0;         // ZELSettingRepository::LayerFileState
  std::string reason;    // why an unreadable file could not be read
  std::string unsafe;    // why others than its administrators can change an admin file
  struct Skipped {
    int line;
    std::string key;  // the key the line names, "" when none
    std::string reason;
  };
  std::vector<Skipped> skipped;  // bad lines the library skipped
};

std::vector<Layer> ReadLayers(ZELSettingRepository& repository);
// The layer of that number in layers (ReadLayers'), or null (ZEL_NO_LAYER).
const Layer* LayerNumbered(const std::vector<Layer>& layers, int index);
// "missing", "unreadable" or "read".
const char* FileStateName(int state);

}  // namespace zelsettings
