// The tool's commands. Each runs on the repository named by --repository, prints its result
// on stdout and returns its exit status, or throws a Failure (tool_status.h).
#pragma once

#include <string>
#include <vector>

#include "tool_status.h"

namespace zelsettings {

struct SetRequest {
  std::string key;
  std::vector<std::string> words;
  std::string type;  // empty: the catalogue's type
};

struct AdminRequest {
  std::string folder;      // --dir
  bool mandatory = false;  // --mandatory: the mandatory folder instead
  std::string key;
  std::string type;
  std::vector<std::string> words;
  bool locked = false;
  bool unlocked = false;  // neither: set keeps the lock the key has
};

struct CheckRequest {
  std::vector<std::string> files;  // empty: every layer of the repository
  bool admin = false;              // judge the files as admin files
  bool json = false;
};

struct WatchRequest {
  std::vector<std::string> keys;  // empty: every key
  bool json = false;
};

ExitStatus RunList(const std::string& repository, bool json);
ExitStatus RunGet(const std::string& repository, const std::string& key, bool json);
ExitStatus RunSet(const std::string& repository, const SetRequest& request);
ExitStatus RunReset(const std::string& repository, const std::vector<std::string>& keys);
enum class DescribeOutput { Text, Json, Choices };
ExitStatus RunDescribe(const std::string& repository, const std::string& key, DescribeOutput output);
ExitStatus RunExplain(const std::string& repository, const std::string& key, bool json);
ExitStatus RunSwitches(bool json);
ExitStatus RunCheck(const std::string& repository, const CheckRequest& request);
ExitStatus RunAdminSet(const std::string& repository, const AdminRequest& request);
ExitStatus RunAdminUnlock(const std::string& repository, const AdminRequest& request);
ExitStatus RunAdminRemove(const std::string& repository, const AdminRequest& request);
ExitStatus RunDump(const std::string& repository);
ExitStatus RunLoad(const std::string& repository, const std::string& path);
ExitStatus RunWatch(const std::string& repository, const WatchRequest& request);

}  // namespace zelsettings
