/*
 * Compares related catalogue keys by the values and locks that win across the layers, and returns
 * each disagreement as a line of text. Resolve asks the repository for the deciding value, lock
 * and place of a key; PairProblems then sets a list against its size, and a list against its
 * partner. A key without a size is passed over before either comparison, so its partner is not
 * looked at from there.
 */
#include "pair_check.h"

#include <optional>

#include "ZELSettingInfo.h"
#include "ZELSettingKey.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "key_report.h"
#include "setting_value.h"

namespace zelsettings {

namespace {

// A key as readers get it: its value, whether a lock decides it, and the place that decides it.
struct Resolved {
  std::optional<Value> value;
  bool locked = false;
  std::string file;  // "" when no layer decides
  std::string place;
};

Resolved Resolve(Session& session, const char* key) {
  Resolved resolved;
  ZELSettingProvenance provenance;
  ZELUnicodeString text;
  // A failed lookup leaves the key without value, lock or place, and it still takes part in the
  // comparisons: its list counts as holding 0 values.
  if (session.repository().GetProvenance(ZELSettingKey(key), &provenance, &text) != 0) return resolved;
  resolved.value = DecodeValueText(text.ConvertToChar());
  resolved.locked = provenance.locked != 0;
  // When no layer of the session matches, file and place stay empty, and At and Where add nothing
  // to the message.
  if (const Layer* layer = LayerNumbered(session.Layers(), provenance.layer)) {
    resolved.file = layer->file;
    resolved.place = Place(resolved.file, provenance.line);
  }
  return resolved;
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Where(const Resolved& key) { return key.place.empty() ? "" : " (" + key.place + ")"; }
// "FILE:LINE: " of the entry a problem is about, so that editors and scripts can jump to it.
std::string At(const Resolved& key) { return key.place.empty() ? "" : key.place + ": "; }

}  // namespace

std::vector<std::string> PairProblems(Session& session) {
  std::vector<std::string> problems;
  if (!session.HasCatalogue()) return problems;
  for (const zel::settings::CatalogueEntry& list : zel::settings::kCatalogue) {
    const zel::settings::CatalogueEntry* size = zel::settings::SizeOf(list);
    if (!size) continue;
    const Resolved names = Resolve(session, list.key);
    const Resolved count = Resolve(session, size->key);
    // The message starts with the place of the locked key, since the unlocked one may have no
    // place at all.
    if (names.locked != count.locked) {
      problems.push_back(names.locked ? At(names) + list.key + " is locked but its size " + size->key +
                                            " is not: other readers of the size are not held"
                                      : At(count) + size->key + " is locked but its list " + list.key +
                                            " is not: the user can change the names under it");
    }
    // The size as the library reads it; one it cannot read as an int, check reports in its file.
    std::optional<int> read =
        count.value && count.value->GetCount() == 1 ? NumberAt<int>(*count.value, 0) : std::nullopt;
    if (read) {
      const std::int64_t stated = *read;
      const auto held = static_cast<std::size_t>(names.value ? names.value->GetCount() : 0);
      // Both from one file: its own check reports that line already.
      const bool oneFile = names.value && names.file == count.file;
      // The comparison is signed, so a size of -1 stays below any count. A size of 5 against 3
      // names from another file is reported; a size of 2 without a list is reported as holding 0;
      // a size of 0 without a list passes.
      if (stated != static_cast<std::int64_t>(held) && (names.value || stated > 0) && !oneFile) {
        std::string problem = At(count) + size->key + " = " + std::to_string(stated) + ", but " + list.key + " holds " +
                              Count(held, "value", "values") + Where(names) + ": ";
        // A locked list is described by its own length, an unlocked one by the stated size, where
        // a negative size counts as 0 names.
        problem += names.locked ? "the application reads the " + Count(held, "locked name", "locked names") +
                                      ", other readers of the size another number"
                                : "the application reads " +
                                      Count(static_cast<std::size_t>(stated < 0 ? 0 : stated), "name", "names");
        problems.push_back(problem);
      }
    }
    const zel::settings::CatalogueEntry* partner = zel::settings::PartnerOf(list);
    // A pair is compared at whichever key comes first in the catalogue; without this skip, two
    // lists naming each other would be reported twice.
    if (!partner || zel::settings::FindIndex(partner->key) < zel::settings::FindIndex(list.key)) continue;
    const Resolved other = Resolve(session, partner->key);
    if (names.locked != other.locked)
      problems.push_back(At(names.locked ? names : other) + (names.locked ? list.key : partner->key) +
                         " is locked but " + (names.locked ? partner->key : list.key) +
                         " is not: the favourites pair up only while both are held");
    const auto held = static_cast<std::size_t>(names.value ? names.value->GetCount() : 0);
    const auto paired = static_cast<std::size_t>(other.value ? other.value->GetCount() : 0);
    // Lengths matter here only under two locks, as a single lock was reported just above. Locked
    // lists of 3 and 2 values give one problem, even from the same file.
    if (names.locked && other.locked && held != paired)
      problems.push_back(At(names) + list.key + " holds " + Count(held, "value", "values") + " and " + partner->key +
                         " " + Count(paired, "value", "values") + Where(other) +
                         ": the application reads no favourites");
  }
  return problems;
}

}  // namespace zelsettings
