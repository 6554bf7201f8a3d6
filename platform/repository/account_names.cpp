/*
 * Looks an id up in the system's user or group database and puts the name before the number. A
 * failed lookup, an unknown id or an entry too large for the 4096-byte buffer gives the number
 * alone.
 */
#include "account_names.h"

#include <grp.h>
#include <pwd.h>

namespace zel::settings {

std::string UserName(uid_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  std::string number = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return std::string(found->pw_name) + " (" + number + ")";
  return number;
}

std::string GroupName(gid_t gid) {
  struct group entry;
  struct group* found = nullptr;
  char buffer[4096];
  std::string number = "gid " + std::to_string(gid);
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name)
    return std::string(found->gr_name) + " (" + number + ")";
  return number;
}

}  // namespace zel::settings
