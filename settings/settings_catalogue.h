// The catalogue of the "Velmora" settings: every key the controller reads or writes, with its
// type, how many values it holds, its default, and its place in the order in which a new
// controller materialises defaults. It is plain data that the controller, its tests and the
// command-line tool all read, so a key's type or default is stated here and nowhere else.
// - count 1: a single value; count 3: a fixed list of three; count 0: a list of any length.
// - step 1..20: materialised by InitKRTSettings in that order; step 0: never materialised.
// - hasDefault false: the lists of any length and their size keys, which have no default.
// - Pairs: a list of any length and its size key name each other (paired); the favourites' two
//   lists also name each other (partner), so that the four keys are written together. What a
//   setter writes, what a lock covers and what check compares all come from these.
// - saves: the key's setter saves the repository itself, every pending change with it (the snap
//   and keep modes, the favourites); the controller's setters do as this says.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "ZELSettingKey.h"

namespace zel::settings {

// The characters are those the repository uses for the value types of its calls.
enum class SettingType : char { Int = 'i', Short = 's', Double = 'd', String = 'S' };

struct CatalogueEntry {
  const char* key;
  SettingType type;
  int count;
  int step;
  bool hasDefault;
  double number;                     // default of each value of a numeric entry
  std::array<const char*, 3> texts;  // defaults of a fixed list of strings
  const char* paired = nullptr;      // a list's size key, a size key's list
  const char* partner = nullptr;     // the other list of a pair of lists read together
  bool saves = false;                // its setter saves the repository itself
  ZELSettingKey prepared{key};       // the key as the repository looks it up, made when compiling
};

namespace catalogue_detail {
// A setter that saves the repository itself (CatalogueEntry::saves).
enum class Setter { Stores, Saves };
constexpr CatalogueEntry Scalar(const char* key, SettingType type, double value, int step = 0,
                                Setter setter = Setter::Stores) {
  return {key, type, 1, step, true, value, {}, nullptr, nullptr, setter == Setter::Saves};
}
constexpr CatalogueEntry Triple(const char* key, double value, int step) {
  return {key, SettingType::Double, 3, step, true, value, {}};
}
constexpr CatalogueEntry Triple(const char* key, std::array<const char*, 3> texts, int step) {
  return {key, SettingType::String, 3, step, true, 0.0, texts};
}
constexpr CatalogueEntry ListSize(const char* key, const char* list) {
  return {key, SettingType::Int, 1, 0, false, 0.0, {}, list};
}
constexpr CatalogueEntry List(const char* key, const char* size, const char* partner = nullptr,
                              Setter setter = Setter::Stores) {
  return {key, SettingType::String, 0, 0, false, 0.0, {}, size, partner, setter == Setter::Saves};
}

using enum SettingType;
inline constexpr CatalogueEntry kEntries[] = {
    Scalar("TMDeviation", Double, 0.001, 1),
    Scalar("TMSmoothingType", Int, 0, 2),
    Scalar("TMMergingDistance", Double, 0.001, 3),
    Scalar("TMTolerantLayDownState", Int, 0, 4),
    Scalar("AxisLineVisuOption", Short, 1, 5),
    Triple("WorkOnSupport3DLabelList", {"X", "Y", "Z"}, 6),
    Triple("WorkOnSupport3DPrimarySpacings", 100.0, 7),
    Scalar("WorkOnSupport3DLabelsUnit", Double, 1.0, 8),
    Scalar("WorkOnSupport3DClippingFactor", Double, 5.0, 9),
    Scalar("WorkOnSupport3DNbMaxLine", Double, 70.0, 10),
    Scalar("WorkOnSupportFeaturizationMode", Int, 1, 11),
    Scalar("WorkOnSupportHSpacing", Double, 100.0, 12),
    Scalar("WorkOnSupportHGraduation", Int, 10, 13),
    Scalar("WorkOnSupportVSpacing", Double, 100.0, 14),
    Scalar("WorkOnSupportVGraduation", Int, 10, 15),
    Scalar("WorkOnSupportDistortionsAutorisation", Int, 0, 16),
    Scalar("SectionComponentsVisibility", Int, 1, 17),
    Scalar("SectionSelectiveLoadingMode", Int, 0, 18),
    Scalar("HVLTempAnalysisDefaultBehavior", Int, 0, 19),
    Scalar("GroupInputOption", Short, 0, 20),
    Scalar("SplitAutomaticExtrapolationMode", Short, 1),
    Scalar("RepeatLinePtPtMode", Int, 0),
    Scalar("UpdateErrorMS", Int, 0),
    Scalar("InterruptMode", Int, 0),
    Scalar("SnapMode", Int, 1, 0, Setter::Saves),
    Scalar("HVLKeepMode", Int, 0, 0, Setter::Saves),
    ListSize("AdminSectionNameListSize", "AdminSectionNameList"),
    List("AdminSectionNameList", "AdminSectionNameListSize"),
    ListSize("UserSectionNameListSize", "UserSectionNameList"),
    List("UserSectionNameList", "UserSectionNameListSize"),
    ListSize("SectionSearchFavoritesNamesSize", "SectionSearchFavoritesNames"),
    List("SectionSearchFavoritesNames", "SectionSearchFavoritesNamesSize", "SectionSearchFavoritesQueries",
         Setter::Saves),
    ListSize("SectionSearchFavoritesQueriesSize", "SectionSearchFavoritesQueries"),
    List("SectionSearchFavoritesQueries", "SectionSearchFavoritesQueriesSize", "SectionSearchFavoritesNames",
         Setter::Saves),
};
}  // namespace catalogue_detail

// Every entry; the materialised ones first, in the order of their steps.
inline constexpr std::span<const CatalogueEntry> kCatalogue{catalogue_detail::kEntries};

// The position of key in the catalogue, or -1.
constexpr int FindIndex(std::string_view key) {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i)
    if (key == kCatalogue[i].key) return static_cast<int>(i);
  return -1;
}

// The entry of key, or null.
inline const CatalogueEntry* FindEntry(std::string_view key) {
  int index = FindIndex(key);
  return index < 0 ? nullptr : &kCatalogue[static_cast<std::size_t>(index)];
}

// The list whose setter keeps a size key, or null for any other entry: a size key is written
// only with its list, by whatever path (set, load, the controller).
constexpr const CatalogueEntry* KeptBy(const CatalogueEntry& entry) {
  if (entry.count != 1 || !entry.paired) return nullptr;
  int list = FindIndex(entry.paired);
  return list < 0 ? nullptr : &kCatalogue[static_cast<std::size_t>(list)];
}

// A list's size key, or null.
constexpr const CatalogueEntry* SizeOf(const CatalogueEntry& entry) {
  if (entry.count != 0 || !entry.paired) return nullptr;
  int size = FindIndex(entry.paired);
  return size < 0 ? nullptr : &kCatalogue[static_cast<std::size_t>(size)];
}

// A list's partner list, read and written with it, or null.
constexpr const CatalogueEntry* PartnerOf(const CatalogueEntry& entry) {
  if (!entry.partner) return nullptr;
  int partner = FindIndex(entry.partner);
  return partner < 0 ? nullptr : &kCatalogue[static_cast<std::size_t>(partner)];
}

// The keys that the setter of entry writes, together, in the order it writes them: the key
// itself; for a list its size first, and for a pair of lists the first list's size and list,
// then the other's. A size key has no setter: none (see KeptBy).
struct WrittenKeys {
  std::array<const CatalogueEntry*, 4> entries{};
  std::size_t count = 0;
  constexpr const CatalogueEntry* const* begin() const { return entries.data(); }
  constexpr const CatalogueEntry* const* end() const { return entries.data() + count; }
};
constexpr WrittenKeys WrittenTogether(const CatalogueEntry& entry) {
  WrittenKeys keys;
  if (KeptBy(entry)) return keys;
  const CatalogueEntry* first = &entry;
  const CatalogueEntry* second = PartnerOf(entry);
  if (second && FindIndex(second->key) < FindIndex(first->key)) std::swap(first, second);
  for (const CatalogueEntry* list : {first, second}) {
    if (!list) continue;
    if (const CatalogueEntry* size = SizeOf(*list)) keys.entries[keys.count++] = size;
    keys.entries[keys.count++] = list;
  }
  return keys;
}

namespace catalogue_detail {
constexpr bool PairsNameEachOther() {
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.paired) {
      int other = FindIndex(entry.paired);
      if (other < 0) return false;
      const CatalogueEntry& pair = kCatalogue[static_cast<std::size_t>(other)];
      if (!pair.paired || std::string_view(pair.paired) != entry.key) return false;
      // A list (any length, strings) and its size (one int, no default).
      const CatalogueEntry& list = entry.count == 0 ? entry : pair;
      const CatalogueEntry& size = entry.count == 0 ? pair : entry;
      if (list.count != 0 || size.count != 1 || size.type != SettingType::Int || size.hasDefault) return false;
    }
    if (entry.partner) {
      int other = FindIndex(entry.partner);
      if (other < 0 || entry.count != 0) return false;
      const CatalogueEntry& partner = kCatalogue[static_cast<std::size_t>(other)];
      if (!partner.partner || std::string_view(partner.partner) != entry.key || !partner.paired) return false;
    }
  }
  return true;
}
static_assert(PairsNameEachOther(), "a list and its size key, and two partner lists, must name each other");
// (Compares indexes, not entry pointers: under the sanitizers GCC cannot compare an entry's
// address with null while compiling.)
constexpr bool SavingSettersAgree() {
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.saves && entry.count == 1 && entry.paired) return false;  // a size key has no setter of its own
    if (!entry.partner) continue;
    int partner = FindIndex(entry.partner);
    if (partner >= 0 && kCatalogue[static_cast<std::size_t>(partner)].saves != entry.saves) return false;
  }
  return true;
}
static_assert(SavingSettersAgree(), "only setters save, and two partner lists share theirs");
constexpr bool StepsRunInOrder() {
  int expected = 1;
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.step == 0) {
      if (expected != 21) return false;
    } else if (entry.step != expected++) {
      return false;
    }
  }
  return expected == 21;
}
constexpr bool KeysAreUnique() {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i)
    if (FindIndex(kCatalogue[i].key) != static_cast<int>(i)) return false;
  return true;
}
static_assert(StepsRunInOrder(), "the materialised keys must be listed first, steps 1 to 20 in order");
static_assert(KeysAreUnique(), "a key is listed twice");
}  // namespace catalogue_detail

}  // namespace zel::settings
