#include "command_support.h"

#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "key_report.h"
#include "settings_file_format.h"
#include "string_array.h"

namespace zelsettings {

std::unique_ptr<Session> OpenSession(const std::string& repository, bool quiet) {
  std::string problem;
  std::unique_ptr<Session> session = Session::Open(repository, quiet, problem);
  if (!session) Fail(kUsage, problem.empty() ? "cannot open the settings repository " + repository : problem);
  return session;
}

void RequireValidKey(const std::string& key) {
  if (!zel::settings::IsValidKey(key))
    Fail(kUsage, "invalid key '" + zel::settings::Printable(key) + "' (1-128 of letters, digits, '_', '-', '.')");
}

KeyState InspectKnown(Session& session, const std::string& key) {
  RequireValidKey(key);
  if (!IsKnown(session, key)) Fail(kUsage, "unknown key " + key + ": not in the catalogue and not set in any layer");
  return Inspect(session, key);
}

void RequireUnlocked(Session& session, const std::string& key) {
  KeyState state = Inspect(session, key);
  if (state.winner == Winner::Lock) Fail(kRefused, key + " is locked by " + Place(state.winnerFile, state.winnerLine));
}

void SaveOrFail(Session& session) {
  ZELSettingRepository& repository = session.repository();
  repository.Commit(0);
  const int reported = ErrorsReported();
  if (repository.SaveRepository(nullptr) != 0)
    Fail(kRefused, ErrorsReported() > reported ? std::string()  // the library said why
                                               : std::string("cannot save ") + repository.GetUserFilePath());
}

void RequireSaved(Session& session) {
  if (session.repository().HasUnsavedChanges()) Fail(kRefused, "");  // the save that failed was reported
}

Value ValueOrUsage(const std::string& key, ValueType type, const std::vector<std::string>& words) {
  std::string problem;
  std::optional<Value> value = ValueFromWords(type, words, problem);
  if (!value) Fail(kUsage, key + ": " + problem + " (" + key + " holds " + zel::settings::TypeName(type) + " values)");
  return std::move(*value);
}

void RequireCount(const std::string& key, const zel::settings::CatalogueEntry& entry, std::size_t count) {
  if (entry.count == 0 || count == static_cast<std::size_t>(entry.count)) return;
  Fail(kUsage,
       key + " takes " +
           (entry.count == 1 ? std::string("one value") : "exactly " + std::to_string(entry.count) + " values") +
           ", not " + std::to_string(count));
}

namespace {

template <class T>
long WriteNumbers(ZELSettingRepository& repository, const std::string& key, const Value& value) {
  std::vector<T> numbers;
  for (std::uint32_t i = 0; i < value.count(); ++i) numbers.push_back(NumberAt<T>(value, i));
  return repository.WriteSetting(key.c_str(), numbers.data(), static_cast<long>(numbers.size()));
}

}  // namespace

long WriteStored(Session& session, const std::string& key, const Value& value) {
  ZELSettingRepository& repository = session.repository();
  switch (value.type()) {
    case ValueType::Int: return WriteNumbers<int>(repository, key, value);
    case ValueType::Short: return WriteNumbers<short>(repository, key, value);
    case ValueType::Double: return WriteNumbers<double>(repository, key, value);
    case ValueType::String: {
      StringArray strings(Words(value));
      return repository.WriteSetting(key.c_str(), strings.data(), strings.size());
    }
  }
  return 1;
}

}  // namespace zelsettings
