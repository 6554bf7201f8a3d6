// dump and load: the user's own values as a settings file, and back. dump prints the user's
// layer as the library would write it (values kept under a lock too), for support engineers who
// ask for a user's settings; load sets every value of such a file in the user's layer and saves
// once, merged like any save (the user's other values stay), for administrators who clone a
// set-up; "-" loads standard input. A file with a bad line is refused whole; locked keys are not loaded and make the
// exit status 1, after the others are saved.
#include <iostream>

#include "ZELSettingFile.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "command_support.h"
#include "commands.h"
#include "file_check.h"
#include "key_report.h"
#include "settings_file_format.h"
#include "settings_input.h"

namespace zelsettings {

namespace {

void RequireReadableUserFile(Session& session) {
  const Layer& user = session.Layers().back();
  if (user.state == ZELSettingRepository::LayerFileUnreadable)
    Fail(kRefused, "cannot read " + user.file + ": " + user.reason);
}

struct LoadedEntry {
  std::string key;
  std::string valueText;
  int line;
};

void CollectEntry(const char* key, const char* valueText, int, int line, void* context) {
  static_cast<std::vector<LoadedEntry>*>(context)->push_back({key, valueText, line});
}

// Both visitors at once: the entries to load, and the checks of the file.
struct LoadParse {
  std::vector<LoadedEntry> entries;
  FileCheck* check;
  static void OnEntry(const char* key, const char* valueText, int locked, int line, void* context) {
    auto* parse = static_cast<LoadParse*>(context);
    CollectEntry(key, valueText, locked, line, &parse->entries);
    FileCheck::OnEntry(key, valueText, locked, line, parse->check);
  }
  static void OnBad(int line, const char* reason, void* context) {
    FileCheck::OnBad(line, reason, static_cast<LoadParse*>(context)->check);
  }
};

}  // namespace

ExitStatus RunDump(const std::string& repository) {
  std::unique_ptr<Session> session = OpenSession(repository);
  RequireReadableUserFile(*session);
  ZELSettingRepository& store = session->repository();
  std::string text(zel::settings::kFileHeader);
  for (const std::string& key : KnownKeys(*session)) {
    ZELUnicodeString value;
    if (store.DescribeEntry(key.c_str(), ZELSettingRepository::ZEL_USER_LAYER, value) == 0)
      text += key + " = " + value.ConvertToChar() + "\n";
  }
  std::cout << text;
  return kSuccess;
}

ExitStatus RunLoad(const std::string& repository, const std::string& path) {
  const std::string file = InputName(path);
  std::unique_ptr<Session> session = OpenSession(repository);
  RequireReadableUserFile(*session);
  std::vector<BadLine> bad;
  FileCheck check(*session, bad);
  LoadParse parse{{}, &check};
  ZELUnicodeString error;
  if (ParseInput(path, 0, &LoadParse::OnEntry, &LoadParse::OnBad, &parse, error) != 0)
    Fail(kRefused, "cannot read " + file + ": " + error.ConvertToChar());
  check.Finish();
  for (const BadLine& line : bad) ReportError(file + ":" + std::to_string(line.line) + ": " + line.reason);
  if (!bad.empty()) Fail(kRefused, "nothing was loaded from " + file + ": fix its bad lines first");

  int loaded = 0, locked = 0;
  for (const LoadedEntry& entry : parse.entries) {
    KeyState state = Inspect(*session, entry.key);
    if (state.winner == Winner::Lock) {
      ReportError(Place(file, entry.line) + ": " + entry.key + " is locked by " +
                  Place(state.winnerFile, state.winnerLine) + "; it was not loaded");
      ++locked;
      continue;
    }
    std::optional<Value> value = DecodeValueText(entry.valueText);
    if (!value || WriteStored(*session, entry.key, *value) != 0)
      Fail(kRefused,
           Place(file, entry.line) + ": the library refused the value of " + entry.key + "; nothing was saved");
    ++loaded;
  }
  SaveOrFail(*session);
  std::cout << "loaded " << loaded << (loaded == 1 ? " value" : " values") << " from " << file << " into "
            << session->repository().GetUserFilePath() << '\n';
  return locked ? kRefused : kSuccess;
}

}  // namespace zelsettings
