// reset: drops the user's values, all of them or those of the named keys, and saves. Both go
// through the repository, so the save is merged with what other sessions saved meanwhile and
// a user value under a lock is dropped too. A key of the catalogue goes with the keys its setter
// writes beside it (a list with its size, the favourites' four keys), so that no size is left
// behind without its list.
#include "ZELSettingRepository.h"
#include "command_support.h"
#include "commands.h"

namespace zelsettings {

namespace {

std::vector<std::string> KeysOf(Session& session, const std::string& key) {
  const zel::settings::CatalogueEntry* entry = session.Catalogued(key);
  if (!entry) return {key};
  if (const zel::settings::CatalogueEntry* list = zel::settings::KeptBy(*entry)) entry = list;
  std::vector<std::string> keys;
  for (const zel::settings::CatalogueEntry* written : zel::settings::WrittenTogether(*entry))
    keys.emplace_back(written->key);
  return keys;
}

}  // namespace

ExitStatus RunReset(const std::string& repository, const std::vector<std::string>& keys) {
  std::unique_ptr<Session> session = OpenSession(repository);
  if (keys.empty()) {
    session->repository().ResetToAdminValues();
  } else {
    for (const std::string& key : keys) InspectKnown(*session, key);
    for (const std::string& key : keys)
      for (const std::string& written : KeysOf(*session, key))
        if (session->repository().RemoveUserValue(written.c_str()) != 0) Fail(kRefused, "cannot reset " + written);
  }
  SaveOrFail(*session);
  return kSuccess;
}

}  // namespace zelsettings
