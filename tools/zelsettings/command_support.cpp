/*
 * Turns the results of settings library calls into a value for the command or a thrown failure, so
 * commands carry no error branches of their own. Bad input ends as kUsage, a change the library
 * refuses or cannot save as kRefused. AddToBatch is the exception: it hands back a status, which
 * the caller must test before writing the batch.
 */
#include "command_support.h"

#include "ZELSettingBatch.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELSettingText.h"
#include "ZELUnicodeString.h"
#include "key_report.h"
#include "string_array.h"

namespace zelsettings {

std::unique_ptr<Session> OpenSession(const std::string& repository, bool quiet) {
  std::string problem;
  std::unique_ptr<Session> session = Session::Open(repository, quiet, problem);
  if (!session) Fail(kUsage, problem.empty() ? "cannot open the settings repository " + repository : problem);
  return session;
}

void RequireValidKey(const std::string& key) {
  // The message quotes the form Printable makes, not the raw key, which may hold any character.
  if (ZELSettingText::IsValidKey(key.c_str())) return;
  ZELUnicodeString shown;
  Require(ZELSettingText::Printable(key.c_str(), shown));
  Fail(kUsage, "invalid key '" + std::string(shown.ConvertToChar()) + "' (1-" +
                   std::to_string(ZELSettingText::kMaxKeyLength) + " of letters, digits, '_', '-', '.')");
}

KeyState InspectKnown(Session& session, const std::string& key) {
  // Checked first, so the unknown-key message below only quotes a well-formed key.
  RequireValidKey(key);
  if (!IsKnown(session, key)) Fail(kUsage, "unknown key " + key + ": not in the catalogue and not set in any layer");
  return Inspect(session, key);
}

void FailAsTheLibrarySays(const std::string& fallback) {
  ZELUnicodeString reason;
  int reported = 0;
  ZELSettingRepository::GetLastFailure(&reason, &reported);
  if (reported) Fail(kRefused, "");  // the library's diagnostics said why
  const std::string why = reason.ConvertToChar();
  Fail(kRefused, why.empty() ? fallback : why);
}

void RequireNoFailure(const std::string& fallback) {
  // The last failure outlasts the call that caused it: without ClearLastFailure before the setter,
  // an older failure would be blamed on this change.
  if (ZELSettingRepository::GetLastFailure() != ZELSettingStatus_Ok) FailAsTheLibrarySays(fallback);
}

void SaveOrFail(Session& session) {
  ZELSettingRepository& repository = session.repository();
  repository.Commit(0);
  if (repository.SaveRepository(nullptr) != 0)
    FailAsTheLibrarySays(std::string("cannot save ") + repository.GetUserFilePath());
}

Value ValueOrUsage(const std::string& key, ValueType type, const std::vector<std::string>& words) {
  std::string problem;
  std::optional<Value> value = ValueFromWords(type, words, problem);
  // Fail throws, so value is engaged when it is dereferenced below.
  if (!value) Fail(kUsage, key + ": " + problem + " (" + key + " holds " + TypeName(type) + " values)");
  return std::move(*value);
}

void RequireOwnSetter(const std::string& key, const zel::settings::CatalogueEntry& entry) {
  if (const zel::settings::CatalogueEntry* list = zel::settings::KeptBy(entry))
    Fail(kUsage, key + " is kept by " + list->key + "; set " + list->key + " instead");
}

void RequireCount(const std::string& key, const zel::settings::CatalogueEntry& entry, std::size_t count) {
  // A count of 0 means a list of any length. With a count of 3, two words fail as "takes exactly 3
  // values, not 2".
  if (entry.count == 0 || count == static_cast<std::size_t>(entry.count)) return;
  Fail(kUsage,
       key + " takes " +
           (entry.count == 1 ? std::string("one value") : "exactly " + std::to_string(entry.count) + " values") +
           ", not " + std::to_string(count));
}

namespace {

// T picks both the RequireNumber conversion and the typed Add. An empty value passes a count of 0,
// and data() may then be null.
template <class T>
long AddNumbers(ZELSettingBatch& batch, const std::string& key, const Value& value) {
  std::vector<T> numbers;
  for (long i = 0; i < value.GetCount(); ++i) numbers.push_back(RequireNumber<T>(value, i));
  return batch.Add(key.c_str(), numbers.data(), static_cast<long>(numbers.size()));
}

}  // namespace

long AddToBatch(ZELSettingBatch& batch, const std::string& key, const Value& value) {
  switch (value.GetType()) {
    case ZELSettingValueType_Int: return AddNumbers<int>(batch, key, value);
    case ZELSettingValueType_Short: return AddNumbers<short>(batch, key, value);
    case ZELSettingValueType_Double: return AddNumbers<double>(batch, key, value);
    case ZELSettingValueType_String: {
      // A named local keeps the array alive until Add returns.
      StringArray strings(Words(value));
      return batch.Add(key.c_str(), strings.data(), strings.size());
    }
  }
  // A type outside the four counts as refused, and nothing is added.
  return 1;
}

}  // namespace zelsettings
