// Section name lists and search favourites: string lists of any length, each stored as a size
// key beside a list key (paired in the catalogue). The getters hand out new lists and bound what
// a stored size can make them allocate (stored_string_lists.h); the setters write a list with its
// size, and the favourites' four keys, as one batch: all of them or none.
// A lock covers what the application reads: while an admin layer locks a list, the getters give
// exactly the locked list, its length deciding the count, whatever any layer says of the size
// keys. Unlocked lists are read as they always were: the size first, then that many names.
#include <climits>
#include <optional>

#include "ZELHVLSettings.h"
#include "ZELSettingBatch.h"
#include "ZELSettingInfo.h"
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

// The keys in code are the catalogue's pairs: a list beside its own size key.
constexpr bool Paired(ScalarKey<int> size, ListKey<ZELUnicodeString*> list) {
  return SizeOf(list.entry) == &size.entry && KeptBy(size.entry) == &list.entry;
}
static_assert(Paired(kAdminSectionNames.size, kAdminSectionNames.list) &&
              Paired(kUserSectionNames.size, kUserSectionNames.list) && Paired(kFavoriteNamesSize, kFavoriteNames) &&
              Paired(kFavoriteQueriesSize, kFavoriteQueries) &&
              PartnerOf(kFavoriteNames.entry) == &kFavoriteQueries.entry);

// The length of a list a lock decides, or nothing when no lock holds the list.
std::optional<int> LockedLength(ZELSettingRepository* repository, ListKey<ZELUnicodeString*> list) {
  ZELSettingProvenance provenance;
  if (repository->GetProvenance(list.entry.prepared, &provenance) != 0 || !provenance.locked) return std::nullopt;
  return provenance.count > INT_MAX ? INT_MAX : static_cast<int>(provenance.count);
}

// count comes in as the size to assume when none is stored and goes out as the list's length.
ZELUnicodeString** ReadNameList(ZELSettingRepository* repository, const NameListKeys& keys, int& count) {
  if (!repository) return nullptr;
  if (std::optional<int> locked = LockedLength(repository, keys.list))
    count = *locked;
  else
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

void AddList(ZELSettingBatch& batch, ScalarKey<int> size, ListKey<ZELUnicodeString*> list, ZELUnicodeString** names,
             int count) {
  batch.Add(size.entry.prepared, &count, 1);
  batch.Add(list.entry.prepared, names, count);
}

void WriteNameList(ZELSettingRepository* repository, const NameListKeys& keys, ZELUnicodeString** names, int count) {
  if (!repository) return;
  ZELSettingBatch batch;
  AddList(batch, keys.size, keys.list, names, count);
  repository->WriteSettings(batch);
}

// The favourites' count: the stored names size (else the caller's), which the queries size must
// equal; while a lock holds either list, the locked lists' lengths instead, which must agree.
bool FavoritesCount(ZELSettingRepository* repository, int& count) {
  std::optional<int> names = LockedLength(repository, kFavoriteNames);
  std::optional<int> queries = LockedLength(repository, kFavoriteQueries);
  if (names || queries) {
    if (names && queries && *names != *queries) return false;
    count = names ? *names : *queries;
    return true;
  }
  ReadValues(repository, kFavoriteNamesSize.entry.prepared, &count, 1);
  return count == ReadScalar(repository, kFavoriteQueriesSize.entry.prepared, 0);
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
  if (!FavoritesCount(_Repository, count)) {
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
  ZELSettingBatch batch;
  AddList(batch, kFavoriteNamesSize, kFavoriteNames, names, count);
  AddList(batch, kFavoriteQueriesSize, kFavoriteQueries, queries, count);
  _Repository->WriteSettings(batch);
  // Favourites are kept at once, without committing whatever else is pending.
  SaveIfItsSetterSaves(_Repository, kFavoriteNames.entry);
  return S_OK;
}
