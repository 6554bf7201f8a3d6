#include "key_state.h"

#include <algorithm>

#include "ZELHVLSettings.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "catalogue_accessors.h"

namespace zelsettings {

const char* WinnerName(Winner winner) {
  switch (winner) {
    case Winner::Lock: return "lock";
    case Winner::User: return "user";
    case Winner::Admin: return "admin";
    case Winner::Default: return "default";
  }
  return "default";
}

namespace {

LayerEntry Describe(ZELSettingRepository& repository, const std::string& key, const Layer& layer) {
  LayerEntry entry;
  entry.file = layer.file;
  for (const Layer::Skipped& skipped : layer.skipped)
    if (skipped.key == key) entry.skipped.push_back(skipped);
  entry.layer = &layer;
  ZELUnicodeString text;
  int locked = 0;
  if (repository.DescribeEntry(key.c_str(), layer.index, text, &entry.line, &locked) == 0) {
    entry.present = true;
    entry.locked = locked != 0;
    entry.text = text.ConvertToChar();
    entry.value = DecodeValueText(entry.text);
  }
  return entry;
}

}  // namespace

KeyState Inspect(Session& session, const std::string& key) {
  ZELSettingRepository& repository = session.repository();
  KeyState state;
  state.key = key;
  state.catalogue = session.Catalogued(key);
  const std::vector<Layer>& layers = session.Layers();
  for (const Layer& layer : layers) {
    if (layer.index == ZELSettingRepository::ZEL_USER_LAYER)
      state.user = Describe(repository, key, layer);
    else
      state.admin.push_back(Describe(repository, key, layer));
  }
  ZELUnicodeString currentText;
  if (repository.DescribeEntry(key.c_str(), ZELSettingRepository::ZEL_CURRENT_VALUE, currentText) == 0)
    state.stored = DecodeValueText(currentText.ConvertToChar());

  ZELSettingInfo info;
  if (repository.GetInfo(key.c_str(), &info) != 0) return state;
  char lock = 'V';
  ZELSettingOrigin origin = ZELSettingOrigin_None;
  info.GetLock(lock);
  info.GetOrigin(origin);
  ZELUnicodeString adminFile;
  int adminLine = 0;
  bool hasAdmin = info.GetAdminFile(adminFile) == 0 && info.GetAdminLine(adminLine) == 0;
  if (lock == 'L' && hasAdmin) {
    state.winner = Winner::Lock;
  } else if (origin == ZELSettingOrigin_User) {
    state.winner = Winner::User;
    state.winnerFile = state.user.file;
    state.winnerLine = state.user.line;
    state.winnerLayer = "user";
    return state;
  } else if (origin == ZELSettingOrigin_Admin && hasAdmin) {
    state.winner = Winner::Admin;
  } else {
    return state;
  }
  state.winnerFile = adminFile.ConvertToChar();
  state.winnerLine = adminLine;
  // The layer that decides, as the library numbers it: a file named twice (the mandatory folder
  // also in ZEL_ADMIN_SETTINGS_PATH) cannot say which of its layers it is.
  state.winnerLayer = "admin";
  int deciding = ZELSettingRepository::ZEL_NO_LAYER;
  repository.GetDecidingLayer(key.c_str(), &deciding);
  for (const LayerEntry& entry : state.admin)
    if (entry.layer->index == deciding) state.winnerLayer = entry.layer->name;
  return state;
}

namespace {

void AddKey(const char* key, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(key); }

}  // namespace

std::vector<std::string> KnownKeys(Session& session) {
  std::vector<std::string> keys;
  session.repository().ListKeys(&AddKey, &keys);
  if (session.HasCatalogue())
    for (const zel::settings::CatalogueEntry& entry : zel::settings::kCatalogue) keys.emplace_back(entry.key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

bool IsKnown(Session& session, const std::string& key) {
  if (session.Catalogued(key)) return true;
  ZELUnicodeString text;
  if (session.repository().DescribeEntry(key.c_str(), ZELSettingRepository::ZEL_CURRENT_VALUE, text) == 0) return true;
  // A key that only a skipped line names is known too: explain must say why it has no value.
  for (const Layer& layer : session.Layers())
    for (const Layer::Skipped& skipped : layer.skipped)
      if (skipped.key == key) return true;
  return false;
}

std::optional<Value> CurrentValue(Session& session, const KeyState& state) {
  if (state.catalogue)
    if (ZELHVLSettings* controller = session.Controller()) return FindAccessor(state.key)->get(*controller);
  return state.stored;
}

std::string TypeLabel(const KeyState& state) {
  if (state.catalogue) {
    std::string name = zel::settings::TypeName(TypeOf(*state.catalogue));
    if (state.catalogue->count == 0) return name + "[]";
    if (state.catalogue->count != 1) return name + "[" + std::to_string(state.catalogue->count) + "]";
    return name;
  }
  if (!state.stored) return "-";
  std::string name = zel::settings::TypeName(state.stored->type());
  return state.stored->count() == 1 ? name : name + "[" + std::to_string(state.stored->count()) + "]";
}

std::optional<ValueType> KeyType(const KeyState& state) {
  if (state.catalogue) return TypeOf(*state.catalogue);
  if (state.stored) return state.stored->type();
  return std::nullopt;
}

}  // namespace zelsettings
