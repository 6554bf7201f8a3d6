#include "catalogue_accessors.h"

#include <concepts>
#include <type_traits>

#include "ZELHVLSettings.h"
#include "ZELUnicodeString.h"
#include "settings_access.h"
#include "string_array.h"

namespace zelsettings {

namespace {

using H = ZELHVLSettings;
using zel::settings::DeleteList;
using zel::settings::ListKey;
using zel::settings::ScalarKey;
using zel::settings::TripleKey;

template <class Member>
struct GetterOf;
template <class R>
struct GetterOf<R (H::*)()> {
  using type = R;
};
template <auto Getter>
using ResultOf = typename GetterOf<decltype(Getter)>::type;

// The strings a getter handed out (a null entry reads as ""), as a value.
Value ListValue(ZELUnicodeString** strings, int count) {
  std::vector<const char*> texts;
  for (int i = 0; strings && i < count; ++i) texts.push_back(strings[i] ? strings[i]->ConvertToChar() : "");
  return StringsValue(texts.data(), static_cast<long>(texts.size()));
}

// The second argument of a two-argument setter is ignored by the plain setters and asks the
// notifying ones (snap, keep and section modes) for their change event, as option panels do.
template <auto Setter, class... Args>
void CallSetter(H& settings, Args... args) {
  if constexpr (std::is_invocable_v<decltype(Setter), H&, Args..., int>)
    (settings.*Setter)(args..., 1);
  else
    (settings.*Setter)(args...);
}

template <auto Getter, auto Setter>
constexpr Accessor Scalar(ScalarKey<ResultOf<Getter>> key) {
  using T = ResultOf<Getter>;
  return {key.entry.key,
          [](H& s) {
            T value = (s.*Getter)();
            return NumbersValue(&value, 1);
          },
          [](H& s, const Value& v) { CallSetter<Setter>(s, RequireNumber<T>(v, 0)); }};
}

// Fixed lists of three: the getter hands out a new array of the three values.
template <auto Getter, auto Setter>
constexpr Accessor Triple(TripleKey<std::remove_pointer_t<ResultOf<Getter>>> key) {
  using T = std::remove_pointer_t<ResultOf<Getter>>;
  return {
      key.entry.key,
      [](H& s) {
        T* values = (s.*Getter)();
        Value value;
        if constexpr (std::same_as<T, double>)
          value = NumbersValue<double>(values, values ? 3 : 0);
        else
          value = ListValue(values, 3);
        DeleteList(values, 3);
        return value;
      },
      [](H& s, const Value& v) {
        if constexpr (std::same_as<T, double>) {
          double values[3] = {RequireNumber<double>(v, 0), RequireNumber<double>(v, 1), RequireNumber<double>(v, 2)};
          CallSetter<Setter>(s, values);
        } else {
          StringArray labels(Words(v));
          CallSetter<Setter>(s, labels.data());
        }
      }};
}

// Section name lists: a size key beside a list key, both read by one getter and written by
// one setter.
template <auto Getter>
Value ReadNameList(H& s) {
  int count = 0;
  ZELUnicodeString** names = (s.*Getter)(count);
  Value value = ListValue(names, count);
  DeleteList(names, count);
  return value;
}

template <auto Getter, auto Setter>
constexpr Accessor NameList(ListKey<ZELUnicodeString*> list) {
  return {list.entry.key, [](H& s) { return ReadNameList<Getter>(s); },
          [](H& s, const Value& v) {
            StringArray names(Words(v));
            (s.*Setter)(names.data(), names.size());
          }};
}

// Section search favourites: two lists paired by index, read and written together. Setting
// one list resizes the other to the same count (keeping its first entries, adding empty ones),
// since the application only reads favourites whose two sizes agree.
struct Favorites {
  std::vector<std::string> names, queries;
  int count = 0;
};

Favorites ReadFavorites(H& s) {
  Favorites favorites;
  ZELUnicodeString** names = nullptr;
  ZELUnicodeString** queries = nullptr;
  if (s.GetSectionSearchFavorites(names, queries, favorites.count) != S_OK) favorites.count = 0;
  if (names && queries) {
    favorites.names = Words(ListValue(names, favorites.count));
    favorites.queries = Words(ListValue(queries, favorites.count));
  }
  DeleteList(names, favorites.count);
  DeleteList(queries, favorites.count);
  favorites.count = static_cast<int>(favorites.names.size());
  return favorites;
}

template <std::vector<std::string> Favorites::*List>
constexpr Accessor FavoritesList(ListKey<ZELUnicodeString*> key) {
  return {key.entry.key, [](H& s) { return StringsValue(ReadFavorites(s).*List); },
          [](H& s, const Value& v) {
            Favorites favorites = ReadFavorites(s);
            favorites.*List = Words(v);
            favorites.names.resize(static_cast<std::size_t>(v.GetCount()));
            favorites.queries.resize(static_cast<std::size_t>(v.GetCount()));
            StringArray names(favorites.names), queries(favorites.queries);
            s.SetSectionSearchFavorites(names.data(), queries.data(), names.size());
          }};
}

// The size key of a list of any length: no getter or setter of its own (see ReadValue).
constexpr Accessor ListSize(ScalarKey<int> size) { return {size.entry.key, nullptr, nullptr}; }

constexpr Accessor kAccessors[] = {
    Scalar<&H::GetTMDeviationValue, &H::SetTMDeviationValue>("TMDeviation"),
    Scalar<&H::GetTMSmoothingType, &H::SetTMSmoothingType>("TMSmoothingType"),
    Scalar<&H::GetTMMergingDistanceValue, &H::SetTMMergingDistanceValue>("TMMergingDistance"),
    Scalar<&H::GetTMTolerantLayDownState, &H::SetTMTolerantLayDownState>("TMTolerantLayDownState"),
    Scalar<&H::GetAxisLineVisuOption, &H::SetAxisLineVisuOption>("AxisLineVisuOption"),
    Triple<&H::GetWorkOnSupport3DLabels, &H::SetWorkOnSupport3DLabels>("WorkOnSupport3DLabelList"),
    Triple<&H::GetWorkOnSupport3DPrimarySpacings, &H::SetWorkOnSupport3DPrimarySpacings>(
        "WorkOnSupport3DPrimarySpacings"),
    Scalar<&H::GetWorkOnSupport3DLabelsUnit, &H::SetWorkOnSupport3DLabelsUnit>("WorkOnSupport3DLabelsUnit"),
    Scalar<&H::GetWorkOnSupport3DClippingFactor, &H::SetWorkOnSupport3DClippingFactor>("WorkOnSupport3DClippingFactor"),
    Scalar<&H::GetWorkOnSupport3DNbMaxLine, &H::SetWorkOnSupport3DNbMaxLine>("WorkOnSupport3DNbMaxLine"),
    Scalar<&H::GetWorkOnSupportFeaturizationMode, &H::SetWorkOnSupportFeaturizationMode>(
        "WorkOnSupportFeaturizationMode"),
    Scalar<&H::GetWorkOnSupportHSpacing, &H::SetWorkOnSupportHSpacing>("WorkOnSupportHSpacing"),
    Scalar<&H::GetWorkOnSupportHGraduation, &H::SetWorkOnSupportHGraduation>("WorkOnSupportHGraduation"),
    Scalar<&H::GetWorkOnSupportVSpacing, &H::SetWorkOnSupportVSpacing>("WorkOnSupportVSpacing"),
    Scalar<&H::GetWorkOnSupportVGraduation, &H::SetWorkOnSupportVGraduation>("WorkOnSupportVGraduation"),
    Scalar<&H::GetWorkOnSupportDistortionsAutorisation, &H::SetWorkOnSupportDistortionsAutorisation>(
        "WorkOnSupportDistortionsAutorisation"),
    Scalar<&H::GetSectionComponentsVisibility, &H::SetSectionComponentsVisibility>("SectionComponentsVisibility"),
    Scalar<&H::GetSectionSelectiveLoadingMode, &H::SetSectionSelectiveLoadingMode>("SectionSelectiveLoadingMode"),
    Scalar<&H::GetTempAnalysisDefaultBehavior, &H::SetTempAnalysisDefaultBehavior>("HVLTempAnalysisDefaultBehavior"),
    Scalar<&H::GetGroupInputOption, &H::SetGroupInputOption>("GroupInputOption"),
    Scalar<&H::GetSplitAutomaticExtrapolationMode, &H::SetSplitAutomaticExtrapolationMode>(
        "SplitAutomaticExtrapolationMode"),
    Scalar<&H::GetRepeatLinePtPtMode, &H::SetRepeatLinePtPtMode>("RepeatLinePtPtMode"),
    Scalar<&H::GetUpdateErrorMS, &H::SetUpdateErrorMS>("UpdateErrorMS"),
    Scalar<&H::GetInterruptMode, &H::SetInterruptMode>("InterruptMode"),
    Scalar<&H::IsWorkOnSupportSnapOn, &H::SetWorkOnSupportSnap>("SnapMode"),
    Scalar<&H::GetRealKeepMode, &H::SetKeepMode>("HVLKeepMode"),
    ListSize("AdminSectionNameListSize"),
    NameList<&H::GetAdminSectionNameList, &H::SetAdminSectionNameList>("AdminSectionNameList"),
    ListSize("UserSectionNameListSize"),
    NameList<&H::GetUserSectionNameList, &H::SetUserSectionNameList>("UserSectionNameList"),
    ListSize("SectionSearchFavoritesNamesSize"),
    FavoritesList<&Favorites::names>("SectionSearchFavoritesNames"),
    ListSize("SectionSearchFavoritesQueriesSize"),
    FavoritesList<&Favorites::queries>("SectionSearchFavoritesQueries"),
};

constexpr bool CoversTheCatalogue() {
  if (std::size(kAccessors) != zel::settings::kCatalogue.size()) return false;
  for (const zel::settings::CatalogueEntry& entry : zel::settings::kCatalogue) {
    int rows = 0;
    for (const Accessor& row : kAccessors)
      if (std::string_view(row.key) == entry.key) {
        ++rows;
        // A getter and a setter for every key but a list's size key (one value, paired), which
        // has neither. (No entry pointer is compared with null: under the sanitizers GCC cannot
        // do that while compiling.)
        const bool sizeKey = entry.count == 1 && entry.paired;
        if ((row.get == nullptr) != sizeKey || (row.set == nullptr) != (row.get == nullptr)) return false;
      }
    if (rows != 1) return false;
  }
  return true;
}
static_assert(CoversTheCatalogue(), "every catalogue key needs exactly one accessor row");

}  // namespace

const Accessor* FindAccessor(std::string_view key) {
  for (const Accessor& row : kAccessors)
    if (key == row.key) return &row;
  return nullptr;
}

Value ReadValue(const Accessor& row, ZELHVLSettings& settings) {
  if (row.get) return row.get(settings);
  // A list's size key: the length of the list the application reads.
  const zel::settings::CatalogueEntry* list = zel::settings::KeptBy(*zel::settings::FindEntry(row.key));
  const auto length = static_cast<int>(ReadValue(*FindAccessor(list->key), settings).GetCount());
  return NumbersValue(&length, 1);
}

}  // namespace zelsettings
