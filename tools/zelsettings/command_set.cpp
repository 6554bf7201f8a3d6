// set: stores a value in the user's layer and saves. Catalogue keys go through the
// controller's own setters, typed by the catalogue; declared keys take their declaration's type
// and are refused (exit 2) outside its count or limits; other keys need their type.
#include <iostream>

#include "ZELHVLSettings.h"
#include "ZELSettingBatch.h"
#include "ZELSettingDeclaration.h"
#include "ZELSettingRepository.h"
#include "catalogue_accessors.h"
#include "command_support.h"
#include "commands.h"
#include "declared_keys.h"
#include "key_report.h"

namespace zelsettings {

namespace {

ExitStatus SetCatalogued(Session& session, const zel::settings::CatalogueEntry& entry, const SetRequest& request,
                         std::optional<ValueType> named) {
  const std::string& key = request.key;
  const ValueType type = TypeOf(entry);
  if (named && *named != type) Fail(kUsage, key + " holds " + TypeName(type) + " values, not " + request.type);
  const Accessor& accessor = *FindAccessor(key);
  RequireOwnSetter(key, entry);
  if (!accessor.set) Fail(kUsage, key + " has no setter");  // only the size keys, refused above
  RequireCount(key, entry, request.words.size());
  Value value = ValueOrUsage(key, type, request.words);

  ZELHVLSettings* shared = session.Controller();
  if (!shared) Fail(kRefused, "cannot start the settings controller: out of memory");
  ZELHVLSettings& controller = *shared;
  std::vector<std::pair<const Accessor*, Value>> partners;  // other lists the setter keeps in step
  for (const zel::settings::CatalogueEntry* other : zel::settings::WrittenTogether(entry)) {
    const Accessor* row = FindAccessor(other->key);
    if (row != &accessor && row->set) partners.emplace_back(row, ReadValue(*row, controller));
  }
  // The setter writes its keys as one (a list and its size, the favourites' four): the library
  // refuses them all when one is locked and says why, also when the value is the one the lock
  // gives. A setter that saves by itself has had its say on the command's one save.
  ZELSettingRepository::ClearLastFailure();
  accessor.set(controller, value);
  RequireNoFailure(key + ": the library did not take " + ValuesText(value));
  if (!entry.saves) SaveOrFail(session);
  if (ReadValue(accessor, controller) != value) Fail(kRefused, key + ": the library did not take " + ValuesText(value));
  for (const auto& [other, before] : partners) {
    Value after = ReadValue(*other, controller);
    if (after != before)
      ReportError(std::string(other->key) + " now holds " + ValueCell(after) + ", paired with " + key);
  }
  return kSuccess;
}

ExitStatus SetOther(Session& session, const SetRequest& request, std::optional<ValueType> named) {
  const std::string& key = request.key;
  const ZELSettingDeclaration* declaration = DeclarationOf(session, key);
  if (declaration && named && *named != DeclaredType(*declaration))
    Fail(kUsage, key + " is declared " + declaration->GetTypeName() + ", not " + request.type + " (declared by " +
                     DeclaredPlace(*declaration) + ")");
  if (declaration) named = DeclaredType(*declaration);
  if (!named) {
    KeyState state = Inspect(session, key);
    std::string now =
        state.stored ? std::string(" (it holds ") + TypeName(state.stored->GetType()) + " values now)" : "";
    const std::string nearest = NearestDeclared(session, key);
    Fail(kUsage, key + " is not a catalogue key nor declared: give its type with --type int|short|double|string" + now +
                     (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
  }
  Value value = ValueOrUsage(key, *named, request.words);
  if (declaration) RequireDeclaredValue(*declaration, value);
  ZELSettingBatch batch;
  if (AddToBatch(batch, key, value) != 0 || session.repository().WriteSettings(batch) != 0)
    FailAsTheLibrarySays("the library refused the value of " + key);
  SaveOrFail(session);
  return kSuccess;
}

}  // namespace

ExitStatus RunSet(const std::string& repository, const SetRequest& request) {
  std::unique_ptr<Session> session = OpenSession(repository);
  RequireValidKey(request.key);
  std::optional<ValueType> named;
  if (!request.type.empty()) {
    named = TypeNamed(request.type);
    if (!named) Fail(kUsage, "unknown type '" + request.type + "' (int, short, double or string)");
  }
  if (const zel::settings::CatalogueEntry* entry = session->Catalogued(request.key))
    return SetCatalogued(*session, *entry, request, named);
  return SetOther(*session, request, named);
}

}  // namespace zelsettings
