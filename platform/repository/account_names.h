// Users and groups as messages name them: "alice (uid 1001)", "zeladmins (gid 1002)", or the
// number alone where the system knows no name for it.
#pragma once

#include <sys/types.h>

#include <string>

namespace zel::settings {

std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);

}  // namespace zel::settings
