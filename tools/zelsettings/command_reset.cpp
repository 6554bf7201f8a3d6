// reset: drops the user's values, all of them or those of the named keys, and saves. Both go
// through the repository, so the save is merged with what other sessions saved meanwhile and
// a user value under a lock is dropped too.
#include "ZELSettingRepository.h"
#include "command_support.h"
#include "commands.h"

namespace zelsettings {

ExitStatus RunReset(const std::string& repository, const std::vector<std::string>& keys) {
  std::unique_ptr<Session> session = OpenSession(repository);
  if (keys.empty()) {
    session->repository().ResetToAdminValues();
  } else {
    for (const std::string& key : keys) InspectKnown(*session, key);
    for (const std::string& key : keys)
      if (session->repository().RemoveUserValue(key.c_str()) != 0) Fail(kRefused, "cannot reset " + key);
  }
  SaveOrFail(*session);
  return kSuccess;
}

}  // namespace zelsettings
