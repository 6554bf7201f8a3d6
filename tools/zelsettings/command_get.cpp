// get: the value the application reads for one key, one value per line (strings escaped as in a
// settings file, so that a value holding a line end is still one line), or its JSON record.
#include <iostream>
#include <nlohmann/json.hpp>

#include "command_support.h"
#include "commands.h"
#include "key_report.h"

namespace zelsettings {

ExitStatus RunGet(const std::string& repository, const std::string& key, bool json) {
  std::unique_ptr<Session> session = OpenSession(repository);
  KeyState state = InspectKnown(*session, key);
  std::optional<Value> current = CurrentValue(*session, state);
  if (json) {
    PrintJson(KeyRecord(state, current));
    return kSuccess;
  }
  if (current)
    for (const std::string& word : EscapedWords(*current)) std::cout << word << '\n';
  return kSuccess;
}

}  // namespace zelsettings
