/*
 * Gathers what the repository knows about one key into a KeyState, and answers questions about its
 * type, default and current value from that state. Inspect describes the key in each layer, then
 * takes the deciding layer from the repository's provenance instead of working it out again. The
 * state points into the session's layers, catalogue and declarations, so it must not outlive them.
 * Type and default come from the catalogue first and the declaration second, an order the helpers
 * share so that their answers agree.
 */
#include "key_state.h"

#include <algorithm>

#include "ZELHVLSettings.h"
#include "ZELSettingDeclaration.h"
#include "ZELSettingInfo.h"
#include "ZELSettingKey.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "catalogue_accessors.h"
#include "declared_keys.h"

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
  // Collected whether or not the layer holds the key, so a key named only by a bad line can still
  // be explained.
  for (const Layer::Skipped& skipped : layer.skipped)
    if (skipped.key == key) entry.skipped.push_back(skipped);
  // Keeps the address of the caller's layer, so callers must pass the session's own element, not a
  // temporary copy.
  entry.layer = &layer;
  ZELUnicodeString text;
  int locked = 0;
  // A result of 0 means the layer holds the key; otherwise the entry stays marked as not present.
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
  state.declaration = DeclarationOf(session, key);
  const std::vector<Layer>& layers = session.Layers();
  // Admin entries keep the order of Session::Layers, and the promise that the most authoritative
  // comes first rests on it.
  for (const Layer& layer : layers) {
    if (layer.index == ZELSettingRepository::ZEL_USER_LAYER)
      state.user = Describe(repository, key, layer);
    else
      state.admin.push_back(Describe(repository, key, layer));
  }
  ZELSettingProvenance provenance;
  ZELUnicodeString text;
  if (repository.GetProvenance(ZELSettingKey(key.c_str()), &provenance, &text) == 0)
    state.stored = DecodeValueText(text.ConvertToChar());
  // A lock also comes from an admin layer, so it is tested before the origin; otherwise it would
  // count as a plain admin value.
  state.winner = provenance.locked                             ? Winner::Lock
                 : provenance.origin == ZELSettingOrigin_User  ? Winner::User
                 : provenance.origin == ZELSettingOrigin_Admin ? Winner::Admin
                                                               : Winner::Default;
  state.winnerLayer = LayerNumbered(layers, provenance.layer);
  // A winner whose layer cannot be found is turned into Default, so that winner and winnerLayer
  // never contradict each other; file and line then keep their initial values.
  if (state.winner == Winner::Default || !state.winnerLayer) {
    state.winner = Winner::Default;
    state.winnerLayer = nullptr;
    return state;
  }
  state.winnerFile = state.winnerLayer->file;
  state.winnerLine = provenance.line;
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
  ZELSettingRepository& repository = session.repository();
  for (long i = 0; i < repository.GetDeclarationCount(); ++i)
    keys.emplace_back(repository.GetDeclarationAt(i)->GetKey());
  // unique drops only neighbouring repeats, so the sort must come first: a key that is stored,
  // catalogued and declared arrives three times and leaves once.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

bool IsKnown(Session& session, const std::string& key) {
  // The catalogue and declarations are asked first, then the stored values, and the layers'
  // skipped lines only when all of these fail.
  if (session.Catalogued(key) || DeclarationOf(session, key)) return true;
  ZELUnicodeString text;
  if (session.repository().DescribeEntry(key.c_str(), ZELSettingRepository::ZEL_CURRENT_VALUE, text) == 0) return true;
  // A key that only a skipped line names is known too: explain must say why it has no value.
  for (const Layer& layer : session.Layers())
    for (const Layer::Skipped& skipped : layer.skipped)
      if (skipped.key == key) return true;
  return false;
}

std::optional<Value> CurrentValue(Session& session, const KeyState& state) {
  // Without a controller, a catalogue key falls through to the stored value below. The accessor is
  // dereferenced unchecked, so each catalogue key must have one.
  if (state.catalogue)
    if (ZELHVLSettings* controller = session.Controller()) return ReadValue(*FindAccessor(state.key), *controller);
  // A declared key's accessor reads its default where nothing is stored.
  if (!state.stored && state.declaration) return DeclaredDefault(*state.declaration);
  return Copy(state.stored);
}

namespace {

// Count 0 stands for any length: string with 0 gives "string[]", double with 3 gives "double[3]",
// and with 1 plain "double".
std::string Label(ValueType type, long count) {
  std::string name = TypeName(type);
  if (count == 0) return name + "[]";
  if (count != 1) return name + "[" + std::to_string(count) + "]";
  return name;
}

}  // namespace

std::string TypeLabel(const KeyState& state) {
  if (state.catalogue) return Label(TypeOf(*state.catalogue), state.catalogue->count);
  if (state.declaration) return Label(DeclaredType(*state.declaration), state.declaration->GetCount());
  if (!state.stored) return "-";
  std::string name = TypeName(state.stored->GetType());
  const long count = state.stored->GetCount();
  // This is the stored value's actual length, so an empty list reads "string[0]" here, whereas
  // "string[]" means any length.
  return count == 1 ? name : name + "[" + std::to_string(count) + "]";
}

std::optional<Value> DefaultValue(const KeyState& state) {
  if (state.catalogue) return DefaultOf(*state.catalogue);
  if (state.declaration) return DeclaredDefault(*state.declaration);
  return std::nullopt;
}

// The stored type counts only when neither catalogue nor declaration names one, so an entry of
// another type in a file does not change the type shown.
std::optional<ValueType> KeyType(const KeyState& state) {
  if (state.catalogue) return TypeOf(*state.catalogue);
  if (state.declaration) return DeclaredType(*state.declaration);
  if (state.stored) return state.stored->GetType();
  return std::nullopt;
}

}  // namespace zelsettings
