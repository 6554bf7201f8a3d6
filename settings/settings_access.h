// Typed reads and writes of the "Velmora" settings over the controller's repository handle.
// - Keys are prepared (ZELSettingKey): the catalogue's are made when the code compiles.
// - Every helper takes the handle and leaves the repository alone when it is null, so the
//   caller's defaults stand; statuses of the repository are never examined.
// - A read copies what is stored over values that already hold the defaults.
// - Keys named in code are checked when it compiles: a ScalarKey<T> or TripleKey<T> must be a
//   catalogue key that holds one or three values of type T.
// - Fixed lists are handed out as new arrays owned by the caller (DeleteList releases them).
#pragma once

#include <concepts>
#include <type_traits>

#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "settings_catalogue.h"
#include "test_seam_points.h"

namespace zel::settings {

template <class T>
concept StoredValue =
    std::same_as<T, int> || std::same_as<T, short> || std::same_as<T, double> || std::same_as<T, ZELUnicodeString*>;

template <StoredValue T>
constexpr SettingType TypeOf() {
  if constexpr (std::same_as<T, int>) return SettingType::Int;
  if constexpr (std::same_as<T, short>) return SettingType::Short;
  if constexpr (std::same_as<T, double>) return SettingType::Double;
  if constexpr (std::same_as<T, ZELUnicodeString*>) return SettingType::String;
}

template <StoredValue T>
void ReadValues(ZELSettingRepository* repository, const ZELSettingKey& key, T* values, long count) {
  if (repository) repository->ReadSetting(key, values, count);
}

template <StoredValue T>
void WriteValues(ZELSettingRepository* repository, const ZELSettingKey& key, const T* values, long count) {
  if (repository) repository->WriteSetting(key, values, count, 0);
}

template <StoredValue T>
T ReadScalar(ZELSettingRepository* repository, const ZELSettingKey& key, T value) {
  ReadValues(repository, key, &value, 1);
  return value;
}

template <StoredValue T>
void WriteScalar(ZELSettingRepository* repository, const ZELSettingKey& key, T value) {
  WriteValues(repository, key, &value, 1);
}

template <StoredValue T>
requires std::is_arithmetic_v<T> T DefaultOf(const CatalogueEntry& entry) { return static_cast<T>(entry.number); }

// A catalogue key, looked up when the code is compiled; naming a key that is not in the
// catalogue, or one of another type or count, does not compile.
template <StoredValue T, int Count>
struct CheckedKey {
  consteval CheckedKey(const char* name) : entry(Checked(FindIndex(name))) {}  // NOLINT: from a literal
  const CatalogueEntry& entry;

 private:
  static consteval const CatalogueEntry& Checked(int index) {
    if (index < 0) throw "no such catalogue key";
    const CatalogueEntry& found = kCatalogue[static_cast<std::size_t>(index)];
    if (found.type != TypeOf<T>() || found.count != Count) throw "the catalogue key holds another type";
    return found;
  }
};
template <class T>
using ScalarKey = CheckedKey<T, 1>;
template <class T>
using TripleKey = CheckedKey<T, 3>;
template <class T>
using ListKey = CheckedKey<T, 0>;

// What the catalogue says of entry's setter: it saves the repository itself, every pending change
// with it (without committing).
inline void SaveIfItsSetterSaves(ZELSettingRepository* repository, const CatalogueEntry& entry) {
  if (repository && entry.saves) repository->SaveRepository(nullptr);
}

// Getter and setter conventions of a scalar setting.
template <StoredValue T>
T Get(ZELSettingRepository* repository, ScalarKey<T> key) {
  return ReadScalar(repository, key.entry.prepared, DefaultOf<T>(key.entry));
}

template <StoredValue T>
void Set(ZELSettingRepository* repository, ScalarKey<std::type_identity_t<T>> key, T value) {
  WriteScalar(repository, key.entry.prepared, value);
}

// Fixed lists: the entry's defaults in a new array, each string a new object.
inline void SetDefault(double& slot, const CatalogueEntry& entry, int) { slot = entry.number; }
inline void SetDefault(ZELUnicodeString*& slot, const CatalogueEntry& entry, int index) {
  slot = new ZELUnicodeString;  // the class-level allocation yields null instead of throwing
  if (slot) *slot = entry.texts[static_cast<std::size_t>(index)];
}

inline void DeleteList(double* values, int) { delete[] values; }
inline void DeleteList(ZELUnicodeString** values, int count) {
  if (!values) return;
  for (int i = 0; i < count; ++i) delete values[i];
  delete[] values;
}

// The entry's values in a new array: its defaults, overwritten by what the repository holds.
// Null when the array cannot be allocated; a string that cannot be allocated is a null entry.
template <StoredValue T>
T* NewFixedList(ZELSettingRepository* repository, const CatalogueEntry& entry) {
  T* values = zel::seams::NewArray<T>(static_cast<std::size_t>(entry.count));
  if (!values) return nullptr;
  for (int i = 0; i < entry.count; ++i) SetDefault(values[i], entry, i);
  ReadValues(repository, entry.prepared, values, entry.count);
  return values;
}

template <StoredValue T>
T* GetTriple(ZELSettingRepository* repository, TripleKey<T> key) {
  return NewFixedList<T>(repository, key.entry);
}

template <StoredValue T>
void SetTriple(ZELSettingRepository* repository, TripleKey<T> key, const T* values) {
  WriteValues(repository, key.entry.prepared, values, key.entry.count);
}

}  // namespace zel::settings
