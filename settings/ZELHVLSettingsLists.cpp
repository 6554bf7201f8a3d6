// Section name lists and search favourites: string lists of any length, each stored as a size
// key beside a list key. The getters hand out new lists (stored_string_lists.h) and bound what
// a stored size can make them allocate.
#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "stored_string_lists.h"

using zel::settings::BoundedListLength;
using zel::settings::DeleteStringList;
using zel::settings::NewStringArray;

namespace {

struct NameListKeys {
  const char* size;
  const char* list;
};
constexpr NameListKeys kAdminSectionNames{"AdminSectionNameListSize", "AdminSectionNameList"};
constexpr NameListKeys kUserSectionNames{"UserSectionNameListSize", "UserSectionNameList"};

constexpr const char* kFavoriteNamesSize = "SectionSearchFavoritesNamesSize";
constexpr const char* kFavoriteNames = "SectionSearchFavoritesNames";
constexpr const char* kFavoriteQueriesSize = "SectionSearchFavoritesQueriesSize";
constexpr const char* kFavoriteQueries = "SectionSearchFavoritesQueries";

// count comes in as the size to assume when none is stored and goes out as the list's length.
ZELUnicodeString** ReadNameList(ZELSettingRepository* repository, const NameListKeys& keys, int& count) {
  if (!repository) return nullptr;
  repository->ReadSetting(keys.size, &count, 1);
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
  repository->ReadSetting(keys.list, names, count);
  return names;
}

void WriteNameList(ZELSettingRepository* repository, const NameListKeys& keys, ZELUnicodeString** names,
                   int count) {
  if (!repository) return;
  repository->WriteSetting(keys.size, &count, 1, 0);
  repository->WriteSetting(keys.list, names, count, 0);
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

HRESULT ZELHVLSettings::GetSectionSearchFavorites(ZELUnicodeString**& names, ZELUnicodeString**& queries,
                                                  int& count) {
  if (!_Repository) return S_OK;
  _Repository->ReadSetting(kFavoriteNamesSize, &count, 1);
  int queriesSize = 0;
  _Repository->ReadSetting(kFavoriteQueriesSize, &queriesSize, 1);
  if (count != queriesSize) {
    count = 0;
    return E_FAIL;
  }
  // Bounded like the name lists, after the sizes were compared as stored.
  count = BoundedListLength(count);
  if (count == 0) return S_OK;

  // Both arrays, then the strings in pairs; the outputs change only once both arrays exist.
  ZELUnicodeString** newNames = NewStringArray(count);
  ZELUnicodeString** newQueries = newNames ? NewStringArray(count) : nullptr;
  if (!newQueries) {
    DeleteStringList(newNames, 0);
    count = 0;
    return E_FAIL;
  }
  for (int i = 0; i < count; ++i) {
    newNames[i] = new ZELUnicodeString;
    newQueries[i] = new ZELUnicodeString;
  }
  _Repository->ReadSetting(kFavoriteNames, newNames, count);
  _Repository->ReadSetting(kFavoriteQueries, newQueries, count);
  names = newNames;
  queries = newQueries;
  return S_OK;
}

HRESULT ZELHVLSettings::SetSectionSearchFavorites(ZELUnicodeString** names, ZELUnicodeString** queries,
                                                  int count) {
  if (!_Repository) return S_OK;
  _Repository->WriteSetting(kFavoriteNamesSize, &count, 1, 0);
  _Repository->WriteSetting(kFavoriteNames, names, count, 0);
  _Repository->WriteSetting(kFavoriteQueriesSize, &count, 1, 0);
  _Repository->WriteSetting(kFavoriteQueries, queries, count, 0);
  // Favourites are kept at once, without committing what else is pending.
  _Repository->SaveRepository(nullptr);
  return S_OK;
}
