// A declared key as code reads and writes it: its prepared key (ZELSettingKey.h), its default
// and its limits, with reads and writes of exactly its type. zelschema generates one constant
// of these per key of a declaration file (zel_add_settings_schema, in CMake); a module may also
// write them itself.
//   ZELDeclaredSetting<double>               one value (int, short, double, or an enumeration
//   ZELDeclaredSetting<MyChoice>              over int or short for a key with named choices)
//   ZELDeclaredSetting<ZELUnicodeString>      one string
//   ZELDeclaredSetting<double[3]>             a fixed list (of strings: ZELUnicodeString[3])
//   ZELDeclaredSetting<ZELUnicodeString[]>    a list of any length (of numbers: int[], ...)
// - Get gives what readers get: the stored value, or the default where none is stored, where
//   the stored value does not convert (ZELSettingRepository.h) or the repository is null.
// - Read and Write return the repository's status (ZELSettingStatus.h); 2 for a null
//   repository. Read leaves its output as it was unless the key holds a value.
// - A read or a write of another type does not compile (its overload is deleted), nor does a
//   fixed list of another length.
// - The limits are the declaration's, for the module's own use (a dialog's range, a menu).
#pragma once

#include <cstring>
#include <type_traits>

#include "ZELSettingInfo.h"
#include "ZELSettingKey.h"
#include "ZELSettingRepository.h"
#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"

template <class T>
struct ZELSettingLimits {
  bool hasMin = false;
  T min{};
  bool hasMax = false;
  T max{};
};

namespace zel::declared {

// What the repository stores for T: T itself, or an enumeration's underlying type.
template <class T>
struct StoredAs {
  using type = T;
};
template <class T>
requires std::is_enum_v<T>
struct StoredAs<T> {
  using type = std::underlying_type_t<T>;
};

template <class T>
concept Number = std::is_same_v<T, int> || std::is_same_v<T, short> || std::is_same_v<T, double>;
template <class T>
concept Scalar = Number<T> ||(std::is_enum_v<T> && (std::is_same_v<std::underlying_type_t<T>, int> ||
                                                    std::is_same_v<std::underlying_type_t<T>, short>));

// A text as a string value; false when memory ran out and the string could not hold all of it
// (ZELUnicodeString.h: it would be empty instead).
inline bool Holds(const ZELUnicodeString& string, const char* text) noexcept {
  return static_cast<std::size_t>(string.GetLengthInByte()) == std::strlen(text);
}

}  // namespace zel::declared

template <class T>
class ZELDeclaredSetting {
  static_assert(zel::declared::Scalar<T>,
                "a declared key holds int, short, double, an enumeration over int or "
                "short, ZELUnicodeString, or a list of these (T[N], T[])");
  using Stored = typename zel::declared::StoredAs<T>::type;

 public:
  constexpr ZELDeclaredSetting(const char* key, T value, ZELSettingLimits<T> limits = {}) noexcept
      : key_(key), default_(value), hasDefault_(true), limits_(limits) {}
  // A key without a default: Get gives T{} where nothing is stored.
  constexpr explicit ZELDeclaredSetting(const char* key, ZELSettingLimits<T> limits = {}) noexcept
      : key_(key), limits_(limits) {}

  constexpr const ZELSettingKey& Key() const noexcept { return key_; }
  constexpr bool HasDefault() const noexcept { return hasDefault_; }
  constexpr T Default() const noexcept { return default_; }
  constexpr const ZELSettingLimits<T>& Limits() const noexcept { return limits_; }

  [[gnu::always_inline]] T Get(ZELSettingRepository* repository) const {
    auto value = static_cast<Stored>(default_);
    if (repository) repository->ReadSetting(key_, &value, 1);
    return static_cast<T>(value);
  }
  long Read(ZELSettingRepository* repository, T& value) const {
    if (!repository) return ZELSettingStatus_BadArgument;
    Stored stored{};
    long status = repository->ReadSetting(key_, &stored, 1);
    if (status == ZELSettingStatus_Ok) value = static_cast<T>(stored);
    return status;
  }
  long Write(ZELSettingRepository* repository, T value) const {
    if (!repository) return ZELSettingStatus_BadArgument;
    auto stored = static_cast<Stored>(value);
    return repository->WriteSetting(key_, &stored, 1);
  }
  // Another type than the key's: does not compile.
  template <class U>
  requires(!std::is_same_v<U, T>) long Read(ZELSettingRepository*, U&) const = delete;
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, T>) long Write(ZELSettingRepository*, U&&) const = delete;

 private:
  ZELSettingKey key_;
  T default_{};
  bool hasDefault_ = false;
  ZELSettingLimits<T> limits_;
};

template <>
class ZELDeclaredSetting<ZELUnicodeString> {
 public:
  // choices: the strings the key allows (count of them), or null for any.
  constexpr ZELDeclaredSetting(const char* key, const char* value, const char* const* choices = nullptr,
                               int choiceCount = 0) noexcept
      : key_(key), default_(value), choices_(choices), choiceCount_(choiceCount) {}

  constexpr const ZELSettingKey& Key() const noexcept { return key_; }
  constexpr bool HasDefault() const noexcept { return default_ != nullptr; }
  constexpr const char* Default() const noexcept { return default_ ? default_ : ""; }
  constexpr int ChoiceCount() const noexcept { return choiceCount_; }
  constexpr const char* Choice(int index) const noexcept {
    return index >= 0 && index < choiceCount_ ? choices_[index] : nullptr;
  }

  ZELUnicodeString Get(ZELSettingRepository* repository) const {
    ZELUnicodeString value(Default());
    ZELUnicodeString* entry = &value;
    if (repository) repository->ReadSetting(key_, &entry, 1);
    return value;
  }
  long Read(ZELSettingRepository* repository, ZELUnicodeString& value) const {
    if (!repository) return ZELSettingStatus_BadArgument;
    ZELUnicodeString* entry = &value;
    return repository->ReadSetting(key_, &entry, 1);
  }
  long Write(ZELSettingRepository* repository, const ZELUnicodeString& value) const {
    if (!repository) return ZELSettingStatus_BadArgument;
    const ZELUnicodeString* entry = &value;
    return repository->WriteSetting(key_, &entry, 1);
  }
  long Write(ZELSettingRepository* repository, const char* value) const {
    if (!value) return ZELSettingStatus_BadArgument;
    ZELUnicodeString text(value);
    if (!zel::declared::Holds(text, value)) return ZELSettingStatus_NoMemory;
    return Write(repository, text);
  }
  template <class U>
  requires(!std::is_same_v<U, ZELUnicodeString>) long Read(ZELSettingRepository*, U&) const = delete;
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, ZELUnicodeString> &&
           !std::is_convertible_v<U, const char*>) long Write(ZELSettingRepository*, U&&) const = delete;

 private:
  ZELSettingKey key_;
  const char* default_;
  const char* const* choices_;
  int choiceCount_;
};

// A fixed list of N numbers.
template <class T, int N>
class ZELDeclaredSetting<T[N]> {
  static_assert(zel::declared::Number<T>, "a fixed list holds int, short, double or ZELUnicodeString");

 public:
  constexpr ZELDeclaredSetting(const char* key, const T (&values)[N], ZELSettingLimits<T> limits = {}) noexcept
      : key_(key), hasDefault_(true), limits_(limits) {
    for (int i = 0; i < N; ++i) default_[i] = values[i];
  }
  constexpr explicit ZELDeclaredSetting(const char* key, ZELSettingLimits<T> limits = {}) noexcept
      : key_(key), limits_(limits) {}

  constexpr const ZELSettingKey& Key() const noexcept { return key_; }
  static constexpr int Count() noexcept { return N; }
  constexpr bool HasDefault() const noexcept { return hasDefault_; }
  constexpr T Default(int index) const noexcept { return default_[index]; }
  constexpr const ZELSettingLimits<T>& Limits() const noexcept { return limits_; }

  void Get(ZELSettingRepository* repository, T (&values)[N]) const {
    for (int i = 0; i < N; ++i) values[i] = default_[i];
    if (repository) repository->ReadSetting(key_, values, N);
  }
  long Read(ZELSettingRepository* repository, T (&values)[N]) const {
    return repository ? repository->ReadSetting(key_, values, N) : ZELSettingStatus_BadArgument;
  }
  long Write(ZELSettingRepository* repository, const T (&values)[N]) const {
    return repository ? repository->WriteSetting(key_, values, N) : ZELSettingStatus_BadArgument;
  }
  template <class U>
  requires(!std::is_same_v<U, T[N]>) long Read(ZELSettingRepository*, U&) const = delete;
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, T[N]>) long Write(ZELSettingRepository*, U&&) const = delete;

 private:
  ZELSettingKey key_;
  T default_[N] = {};
  bool hasDefault_ = false;
  ZELSettingLimits<T> limits_;
};

// A fixed list of N strings.
template <int N>
class ZELDeclaredSetting<ZELUnicodeString[N]> {
 public:
  constexpr ZELDeclaredSetting(const char* key, const char* const (&values)[N]) noexcept
      : key_(key), hasDefault_(true) {
    for (int i = 0; i < N; ++i) default_[i] = values[i];
  }
  constexpr explicit ZELDeclaredSetting(const char* key) noexcept : key_(key) {}

  constexpr const ZELSettingKey& Key() const noexcept { return key_; }
  static constexpr int Count() noexcept { return N; }
  constexpr bool HasDefault() const noexcept { return hasDefault_; }
  constexpr const char* Default(int index) const noexcept { return default_[index] ? default_[index] : ""; }

  void Get(ZELSettingRepository* repository, ZELUnicodeString (&values)[N]) const {
    for (int i = 0; i < N; ++i) values[i] = Default(i);
    if (repository) Read(repository, values);
  }
  long Read(ZELSettingRepository* repository, ZELUnicodeString (&values)[N]) const {
    if (!repository) return ZELSettingStatus_BadArgument;
    ZELUnicodeString* entries[N];
    for (int i = 0; i < N; ++i) entries[i] = &values[i];
    return repository->ReadSetting(key_, entries, N);
  }
  long Write(ZELSettingRepository* repository, const ZELUnicodeString (&values)[N]) const {
    if (!repository) return ZELSettingStatus_BadArgument;
    const ZELUnicodeString* entries[N];
    for (int i = 0; i < N; ++i) entries[i] = &values[i];
    return repository->WriteSetting(key_, entries, N);
  }
  template <class U>
  requires(!std::is_same_v<U, ZELUnicodeString[N]>) long Read(ZELSettingRepository*, U&) const = delete;
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, ZELUnicodeString[N]>) long Write(ZELSettingRepository*,
                                                                                    U&&) const = delete;

 private:
  ZELSettingKey key_;
  const char* default_[N] = {};
  bool hasDefault_ = false;
};

namespace zel::declared {
// How many values readers get for key; fallback when it has none.
inline long CountOf(ZELSettingRepository* repository, const ZELSettingKey& key, long fallback) {
  ZELSettingProvenance provenance;
  if (!repository || repository->GetProvenance(key, &provenance) != ZELSettingStatus_Ok) return fallback;
  return provenance.count;
}
}  // namespace zel::declared

// A list of any length of numbers. Count and Get give the stored list, or the default where
// none is stored or it does not convert; Read gives only what is stored.
template <class T>
class ZELDeclaredSetting<T[]> {
  static_assert(zel::declared::Number<T>, "a list holds int, short, double or ZELUnicodeString");

 public:
  constexpr ZELDeclaredSetting(const char* key, const T* values, long count, ZELSettingLimits<T> limits = {}) noexcept
      : key_(key), default_(values), defaultCount_(count), limits_(limits) {}
  constexpr explicit ZELDeclaredSetting(const char* key, ZELSettingLimits<T> limits = {}) noexcept
      : key_(key), limits_(limits) {}

  constexpr const ZELSettingKey& Key() const noexcept { return key_; }
  constexpr long DefaultCount() const noexcept { return defaultCount_; }
  constexpr T Default(long index) const noexcept { return default_[index]; }
  constexpr const ZELSettingLimits<T>& Limits() const noexcept { return limits_; }

  long Count(ZELSettingRepository* repository) const { return zel::declared::CountOf(repository, key_, defaultCount_); }
  // The first capacity values of the list readers get (Count tells how many it has).
  void Get(ZELSettingRepository* repository, T* values, long capacity) const {
    if (repository && repository->ReadSetting(key_, values, capacity) == ZELSettingStatus_Ok) return;
    for (long i = 0; i < capacity && i < defaultCount_; ++i) values[i] = default_[i];
  }
  long Read(ZELSettingRepository* repository, T* values, long capacity) const {
    return repository ? repository->ReadSetting(key_, values, capacity) : ZELSettingStatus_BadArgument;
  }
  long Write(ZELSettingRepository* repository, const T* values, long count) const {
    return repository ? repository->WriteSetting(key_, values, count) : ZELSettingStatus_BadArgument;
  }
  template <class U>
  requires(!std::is_same_v<U, T>) long Read(ZELSettingRepository*, U*, long) const = delete;
  template <class U>
  requires(!std::is_same_v<std::remove_const_t<U>, T>) long Write(ZELSettingRepository*, U*, long) const = delete;

 private:
  ZELSettingKey key_;
  const T* default_ = nullptr;
  long defaultCount_ = 0;
  ZELSettingLimits<T> limits_;
};

// A list of any length of strings, read into the strings its entries point to (null entries
// are skipped).
template <>
class ZELDeclaredSetting<ZELUnicodeString[]> {
 public:
  constexpr ZELDeclaredSetting(const char* key, const char* const* values, long count) noexcept
      : key_(key), default_(values), defaultCount_(count) {}
  constexpr explicit ZELDeclaredSetting(const char* key) noexcept : key_(key) {}

  constexpr const ZELSettingKey& Key() const noexcept { return key_; }
  constexpr long DefaultCount() const noexcept { return defaultCount_; }
  constexpr const char* Default(long index) const noexcept { return default_[index]; }

  long Count(ZELSettingRepository* repository) const { return zel::declared::CountOf(repository, key_, defaultCount_); }
  void Get(ZELSettingRepository* repository, ZELUnicodeString** values, long capacity) const {
    if (repository && repository->ReadSetting(key_, values, capacity) == ZELSettingStatus_Ok) return;
    for (long i = 0; i < capacity && i < defaultCount_; ++i)
      if (values[i]) *values[i] = default_[i];
  }
  long Read(ZELSettingRepository* repository, ZELUnicodeString** values, long capacity) const {
    return repository ? repository->ReadSetting(key_, values, capacity) : ZELSettingStatus_BadArgument;
  }
  long Write(ZELSettingRepository* repository, const ZELUnicodeString* const* values, long count) const {
    return repository ? repository->WriteSetting(key_, values, count) : ZELSettingStatus_BadArgument;
  }
  template <class U>
  requires(!std::is_convertible_v<U, ZELUnicodeString**>) long Read(ZELSettingRepository*, U, long) const = delete;
  template <class U>
  requires(!std::is_convertible_v<U, const ZELUnicodeString* const*>) long Write(ZELSettingRepository*, U,
                                                                                 long) const = delete;

 private:
  ZELSettingKey key_;
  const char* const* default_ = nullptr;
  long defaultCount_ = 0;
};
