/*
 * Judges each parsed entry at once and appends what it finds to the caller's vectors. The parser
 * drives the static visitors, which forward to the FileCheck passed as their context. Catalogue
 * keys are held against the type and count the library reads, other keys against the repository's
 * declarations. A list and its size may stand in either order, so both are only noted in lists_
 * and sizes_ while parsing, and Finish compares them once the last line has been read.
 */
#include "file_check.h"

#include "ZELSettingDeclaration.h"
#include "ZELSettingRepository.h"
#include "declared_keys.h"
#include "key_report.h"

namespace zelsettings {

namespace {

std::string Values(std::size_t count) {
  return count == 0 ? "no value" : count == 1 ? "1 value" : std::to_string(count) + " values";
}

// " (A Y Z)": what the library reads when values are missing.
std::string MissingDefaults(const zel::settings::CatalogueEntry& entry, std::size_t count) {
  // A key of any length has count 0, so the first test holds for it and nothing is ever reported
  // as missing.
  if (count >= static_cast<std::size_t>(entry.count) || !entry.hasDefault) return "";
  std::optional<Value> fallback = DefaultOf(entry);
  return fallback ? " (" + ValueCell(fallback) + ")" : "";
}

}  // namespace

// The unnamed parameter is the locked flag, which none of these checks needs.
void FileCheck::OnEntry(const char* key, const char* valueText, int, int line, void* context) {
  static_cast<FileCheck*>(context)->Entry(key, valueText, line);
}

void FileCheck::OnBad(int line, const char* reason, void* context) {
  static_cast<FileCheck*>(context)->Bad(line, reason);
}

void FileCheck::Entry(const std::string& key, const std::string& valueText, int line) {
  // emplace leaves the stored line alone when the key is already there, so a third occurrence
  // still cites the first. Returning here also keeps a duplicate out of lists_ and sizes_.
  auto [first, added] = firstLines_.emplace(key, line);
  if (!added) return Bad(line, "duplicate key '" + key + "' (first at line " + std::to_string(first->second) + ")");
  const zel::settings::CatalogueEntry* entry = session_.Catalogued(key);
  std::optional<Value> value = DecodeValueText(valueText);
  // The catalogue's keys are judged below, by what the controller reads.
  if (!entry) CheckDeclared(key, value, line);
  if (!entry || !value) return;
  if (!ReadableAs(*value, TypeOf(*entry)))
    return Bad(line, key + " holds " + TypeName(value->GetType()) + " values, but the library reads it as " +
                         TypeName(TypeOf(*entry)) + " and keeps its default");
  const auto count = static_cast<std::size_t>(value->GetCount());
  // Any length fits such a key, so there is no count to judge; string lists are remembered for
  // Finish.
  if (entry->count == 0) {
    if (value->GetType() == ZELSettingValueType_String) lists_[key] = count;
    return;
  }
  // A list's size, as the library reads it (a whole double is that number).
  if (entry->count == 1 && !entry->hasDefault && count == 1)
    if (std::optional<int> size = NumberAt<int>(*value, 0)) sizes_[key] = {line, *size};
  // With 3 wanted and 2 given, the report says "exactly 3" and "the missing one keeps its
  // default"; with 4 given, "the rest are ignored".
  const auto wanted = static_cast<std::size_t>(entry->count);
  if (count == wanted) return;
  Bad(line, key + " holds " + Values(count) + ", but the library reads " +
                (wanted == 1 ? std::string("one") : "exactly " + std::to_string(wanted)) +
                (count > wanted        ? ": the rest are ignored"
                 : count + 1 == wanted ? ": the missing one keeps its default"
                                       : ": the missing ones keep their defaults") +
                MissingDefaults(*entry, count));
}

void FileCheck::CheckDeclared(const std::string& key, const std::optional<Value>& value, int line) {
  if (!declared_) return;
  const Session& session = session_;
  if (const ZELSettingDeclaration* declaration = DeclarationOf(session, key)) {
    const std::string problem = value ? DeclarationProblem(*declaration, *value) : "";
    if (!problem.empty())
      declared_->push_back(
          {line, key,
           problem + " (declared by " + DeclaredPlace(*declaration) + "); the library keeps the value as it is", ""});
    return;
  }
  // While declarations are incomplete, a key without one may still be read somewhere, so it is not
  // reported.
  if (!session.repository().AreDeclarationsComplete()) return;
  std::string nearest = NearestDeclared(session, key);
  // Braced initialisers run left to right, so the reason is built from nearest before the last
  // member moves it away.
  declared_->push_back({line, key,
                        "no declaration names " + key + (nearest.empty() ? "" : " (did you mean " + nearest + "?)") +
                            ": nothing reads it",
                        std::move(nearest)});
}

void FileCheck::Finish() {
  for (const auto& [size, entry] : sizes_) {
    const zel::settings::CatalogueEntry* catalogued = session_.Catalogued(size);
    const zel::settings::CatalogueEntry* keeper = catalogued ? zel::settings::KeptBy(*catalogued) : nullptr;
    // sizes_ also collects single integers that belong to no list; these, and sizes whose list is
    // not in this file, are skipped. The signed 64-bit comparison keeps a negative size from
    // matching a count.
    auto list = keeper ? lists_.find(keeper->key) : lists_.end();
    if (list == lists_.end() || entry.second == static_cast<std::int64_t>(list->second)) continue;
    Bad(entry.first, size + " = " + std::to_string(entry.second) + ", but " + list->first + " holds " +
                         Values(list->second) + ": the application reads " + std::to_string(entry.second) + " names");
  }
}

}  // namespace zelsettings
