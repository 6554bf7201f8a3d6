// dump and load: the user's own values as a settings file, and back. dump prints the user's
// layer as the library would write it, values that a lock shadows too (each named on stderr),
// for support engineers who ask for a user's settings; load puts every value of such a file back
// in the user's layer as one restore of the library and saves once, merged like any save (the
// user's other values stay), for administrators who clone a set-up and users who copy theirs. A
// key a lock holds keeps the file's value in the user's layer, shadowed by the lock, as the
// library keeps every user value under a lock (each named on stderr): it counts again once the
// lock goes. A file with a bad line, or with a list's size key without its list (which only the
// list's setter writes, as for set), is refused whole. "-" loads standard input.
#include <iostream>
#include <set>

#include "ZELSettingBatch.h"
#include "ZELSettingFile.h"
#include "ZELSettingInfo.h"
#include "ZELSettingKey.h"
#include "ZELSettingRepository.h"
#include "ZELSettingText.h"
#include "ZELUnicodeString.h"
#include "command_support.h"
#include "commands.h"
#include "file_check.h"
#include "key_report.h"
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

// The keys a restore kept under a lock.
struct Shadowed {
  std::string key;
  std::string file;
  int line;
  static void Collect(const char* key, const char* file, int line, void* context) {
    static_cast<std::vector<Shadowed>*>(context)->push_back({key, file, line});
  }
};

}  // namespace

ExitStatus RunDump(const std::string& repository) {
  std::unique_ptr<Session> session = OpenSession(repository);
  RequireReadableUserFile(*session);
  ZELSettingRepository& store = session->repository();
  std::string text(ZELSettingText::kFileHeader);
  for (const std::string& key : KnownKeys(*session)) {
    ZELUnicodeString value;
    if (store.DescribeEntry(key.c_str(), ZELSettingRepository::ZEL_USER_LAYER, value) != 0) continue;
    text += key + " = " + value.ConvertToChar() + "\n";
    ZELSettingProvenance provenance;
    if (store.GetProvenance(ZELSettingKey(key.c_str()), &provenance) == 0 && provenance.locked)
      if (const Layer* lock = LayerNumbered(session->Layers(), provenance.layer))
        ReportError(key + " is locked by " + Place(lock->file, provenance.line) +
                    ": the user's value is shadowed by the lock; it is in the dump");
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

  // A size key is only written with its list, by load as by set.
  std::set<std::string> keys;
  for (const LoadedEntry& entry : parse.entries) keys.insert(entry.key);
  int alone = 0;
  for (const LoadedEntry& entry : parse.entries) {
    const zel::settings::CatalogueEntry* catalogued = session->Catalogued(entry.key);
    const zel::settings::CatalogueEntry* list = catalogued ? zel::settings::KeptBy(*catalogued) : nullptr;
    if (!list || keys.contains(list->key)) continue;
    ReportError(Place(file, entry.line) + ": " + entry.key + " is kept by " + list->key + "; give " + list->key +
                " beside it");
    ++alone;
  }
  if (alone) Fail(kRefused, "nothing was loaded from " + file);

  ZELSettingBatch batch;
  for (const LoadedEntry& entry : parse.entries) {
    std::optional<Value> value = DecodeValueText(entry.valueText);
    if (!value || AddToBatch(batch, entry.key, *value) != 0)
      Fail(kRefused,
           Place(file, entry.line) + ": the library refused the value of " + entry.key + "; nothing was loaded");
  }
  std::vector<Shadowed> shadowed;
  if (session->repository().RestoreUserValues(batch, &Shadowed::Collect, &shadowed) != 0)
    FailAsTheLibrarySays("the library refused the values of " + file + "; nothing was loaded");
  for (const Shadowed& key : shadowed) {
    int line = 0;
    for (const LoadedEntry& entry : parse.entries)
      if (entry.key == key.key) line = entry.line;
    ReportError(Place(file, line) + ": " + key.key + " is locked by " + Place(key.file, key.line) +
                "; its value is kept in the user's file, shadowed by the lock, and counts again once the lock goes");
  }
  SaveOrFail(*session);
  const std::size_t loaded = parse.entries.size();
  std::cout << "loaded " << loaded << (loaded == 1 ? " value" : " values") << " from " << file << " into "
            << session->repository().GetUserFilePath();
  if (!shadowed.empty()) std::cout << " (" << shadowed.size() << " shadowed by a lock)";
  std::cout << '\n';
  return kSuccess;
}

}  // namespace zelsettings
