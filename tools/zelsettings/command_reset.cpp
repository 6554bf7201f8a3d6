// reset: drops the user's values, all of them or those of the named keys, and saves.
//
// The repository drops the user's values only all at once (ResetToAdminValues), and writing
// back the others would lose values that a lock shadows (such a write is refused). So for named
// keys the tool removes their lines from the user's file itself, with the settings file's
// atomic line edit under the lock that saves take: every other line stays exactly as it is.
#include <unistd.h>

#include <cerrno>
#include <map>

#include "ZELSettingFile.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "command_support.h"
#include "commands.h"

namespace zelsettings {

namespace {

// How many lines of the file set each key; "locked" lines too, which the library skips in a
// user's file, so that a reset leaves none of the key's lines behind.
// A missing file sets nothing; one that cannot be read is refused.
std::map<std::string, int> LinesPerKey(const std::string& path) {
  std::map<std::string, int> lines;
  if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) return lines;
  ZELUnicodeString error;
  auto count = [](const char* key, const char*, int, int, void* context) {
    ++(*static_cast<std::map<std::string, int>*>(context))[key];
  };
  if (ZELSettingFile::Parse(path.c_str(), 1, count, nullptr, &lines, error) != 0)
    Fail(kRefused, "cannot read " + path + ": " + error.ConvertToChar());
  return lines;
}

}  // namespace

ExitStatus RunReset(const std::string& repository, const std::vector<std::string>& keys) {
  std::unique_ptr<Session> session = OpenSession(repository);
  if (keys.empty()) {
    session->repository().ResetToAdminValues();
    SaveOrFail(*session);
    return kSuccess;
  }
  for (const std::string& key : keys) InspectKnown(*session, key);
  const std::string path = session->repository().GetUserFilePath();
  std::map<std::string, int> lines = LinesPerKey(path);
  for (const std::string& key : keys) {
    for (int n = lines[key]; n > 0; --n) {
      ZELUnicodeString error;
      if (ZELSettingFile::EditAdminEntry(path.c_str(), key.c_str(), nullptr, 0, error) != 0)
        Fail(kRefused, "cannot reset " + key + " in " + path + ": " + error.ConvertToChar());
    }
    lines[key] = 0;  // a key named twice is reset once
  }
  return kSuccess;
}

}  // namespace zelsettings
