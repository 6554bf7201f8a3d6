// The catalogue of the "Velmora" settings: every key the controller reads or writes, with its
// type, how many values it holds, its default, and its place in the order in which a new
// controller materialises defaults. It is plain data that the controller, its tests and the
// command-line tool all read, so a key's type or default is stated here and nowhere else.
// - count 1: a single value; count 3: a fixed list of three; count 0: a list of any length.
// - step 1..20: materialised by InitKRTSettings in that order; step 0: never materialised.
// - hasDefault false: the lists of any length and their size keys, which have no default.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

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
  ZELSettingKey prepared{key};       // the key as the repository looks it up, made when compiling
};

namespace catalogue_detail {
constexpr CatalogueEntry Scalar(const char* key, SettingType type, double value, int step = 0) {
  return {key, type, 1, step, true, value, {}};
}
constexpr CatalogueEntry Triple(const char* key, double value, int step) {
  return {key, SettingType::Double, 3, step, true, value, {}};
}
constexpr CatalogueEntry Triple(const char* key, std::array<const char*, 3> texts, int step) {
  return {key, SettingType::String, 3, step, true, 0.0, texts};
}
constexpr CatalogueEntry ListSize(const char* key) { return {key, SettingType::Int, 1, 0, false, 0.0, {}}; }
constexpr CatalogueEntry List(const char* key) { return {key, SettingType::String, 0, 0, false, 0.0, {}}; }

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
    Scalar("SnapMode", Int, 1),
    Scalar("HVLKeepMode", Int, 0),
    ListSize("AdminSectionNameListSize"),
    List("AdminSectionNameList"),
    ListSize("UserSectionNameListSize"),
    List("UserSectionNameList"),
    ListSize("SectionSearchFavoritesNamesSize"),
    List("SectionSearchFavoritesNames"),
    ListSize("SectionSearchFavoritesQueriesSize"),
    List("SectionSearchFavoritesQueries"),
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

namespace catalogue_detail {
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
