// Section name lists and search favourites: string lists of any length, each stored as a size
// key beside a list key. The getters hand out new lists and bound what a stored size can make
// them allocate (stored_string_lists.h).
#include "ZELHVLSettings.h"
#include "settings_access.h"
#include "stored_string_lists.h"

using namespace zel::settings;

namespace {

struct NameListKeys {
  ScalarKey<int> size;
  ListKey<ZELUnicodeString*> list;
};
constexpr NameListKeys kAdminSectionNames{"AdminSectionNameListSize", "AdminSectionNameList"};
constexpr NameListKeys kUserSectionNames{"UserSectionNameListSize", "UserSectionNameList"};

constexpr ScalarKey<int> kFavoriteNamesSize = "SectionSearchFavoritesNamesSize";
constexpr ListKey<ZELUnicodeString*> kFavoriteNames = "SectionSearchFavoritesNames";
constexpr ScalarKey<int> kFavoriteQueriesSize = "SectionSearchFavoritesQueriesSize";
constexpr ListKey<ZELUnicodeString*> kFavoriteQueries = "SectionSearchFavoritesQueries";

// count comes in as the size to assume when none is stored and goes out as the list's length.
ZELUnicodeString** ReadNameList(ZELSettingRepository* repository, const NameListKeys& keys, int& count) {
  if (!repository) return nullptr;
  ReadValues(repository, keys.size.entry.prepared, &count, 1);
  // A negative size is an empty list; a huge one reads as the bound, so a damaged file cannot
  // make this allocate without limit.
  count = BoundedListLength(count);
  if (count == 0) return nullptr;
  ZELUnicodeString** names = NewStringArray(count);
  if (!names) {
    count = 0;
    return nullptr;
  }
  for (int i = 0; i < count; ++i) names[i] = new ZELUnicodeString;
  ReadValues(repository, keys.list.entry.prepared, names, count);
  return names;
}

void WriteNameList(ZELSettingRepository* repository, const NameListKeys& keys, ZELUnicodeString** names, int count) {
  WriteScalar(repository, keys.size.entry.prepared, count);
  WriteValues<ZELUnicodeString*>(repository, keys.list.entry.prepared, names, count);
}

}  // namespace

ZELUnicodeString** ZELHVLSettings::GetAdminSectionNameList(int& count) {
  return ReadNameList(_Repository, kAdminSectionNames, count);
}

ZELUnicodeString** ZELHVLSettings::GetUserSectionNameList(int& count) {
  return ReadNameList(_Repository, kUserSectionNames, count);
}

void ZELHVLSettings::SetAdminSectionNameList(ZELUnicodeString** names, int count) {
  WriteNameList(_Repository, kAdminSectionNames, names, count);
}

void ZELHVLSettings::SetUserSectionNameList(ZELUnicodeString** names, int count) {
  WriteNameList(_Repository, kUserSectionNames, names, count);
}

HRESULT ZELHVLSettings::GetSectionSearchFavorites(ZELUnicodeString**& names, ZELUnicodeString**& queries, int& count) {
  if (!_Repository) return S_OK;
  ReadValues(_Repository, kFavoriteNamesSize.entry.prepared, &count, 1);
  const int queriesSize = ReadScalar(_Repository, kFavoriteQueriesSize.entry.prepared, 0);
  if (count != queriesSize) {
    count = 0;
    return E_FAIL;
  }
  // Bounded like the name lists, once the sizes were compared as stored.
  count = BoundedListLength(count);
  if (count == 0) return S_OK;

  // Both arrays, then the strings in pairs; the outputs change only once both arrays exist.
  ZELUnicodeString** newNames = NewStringArray(count);
  ZELUnicodeString** newQueries = newNames ? NewStringArray(count) : nullptr;
  if (!newQueries) {
    delete[] newNames;  // its entries are all still null
    count = 0;
    return E_FAIL;
  }
  for (int i = 0; i < count; ++i) {
    newNames[i] = new ZELUnicodeString;
    newQueries[i] = new ZELUnicodeString;
  }
  ReadValues(_Repository, kFavoriteNames.entry.prepared, newNames, count);
  ReadValues(_Repository, kFavoriteQueries.entry.prepared, newQueries, count);
  names = newNames;
  queries = newQueries;
  return S_OK;
}

HRESULT ZELHVLSettings::SetSectionSearchFavorites(ZELUnicodeString** names, ZELUnicodeString** queries, int count) {
  if (!_Repository) return S_OK;
  WriteScalar(_Repository, kFavoriteNamesSize.entry.prepared, count);
  WriteValues<ZELUnicodeString*>(_Repository, kFavoriteNames.entry.prepared, names, count);
  WriteScalar(_Repository, kFavoriteQueriesSize.entry.prepared, count);
  WriteValues<ZELUnicodeString*>(_Repository, kFavoriteQueries.entry.prepared, queries, count);
  // Favourites are kept at once, without committing whatever else is pending.
  _Repository->SaveRepository(nullptr);
  return S_OK;
}
