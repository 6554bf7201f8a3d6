// One setting's stored value: a type and zero or more values of that type.
// Compact (16 bytes) because a repository may hold 100,000 of them: a single number lives
// inline, lists live in one heap block. Equality is exact: doubles compare by their bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zel::settings {

enum class ValueType : std::uint8_t { Int, Short, Double, String };

const char* TypeName(ValueType type);

// Memory for the lists of many values that live no longer than it does (a store's values read
// from its file), so that a list costs no allocation of its own: blocks are carved from chunks
// that grow geometrically, and given back only all together, when the arena goes. Not
// synchronised.
class ValueArena {
 public:
  // bytes > 0; 8-byte aligned. Throws std::bad_alloc when memory runs out.
  unsigned char* Allocate(std::size_t bytes);

 private:
  std::vector<std::unique_ptr<unsigned char[]>> chunks_;
  unsigned char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t chunkBytes_ = 1024;  // of the next chunk
};

class Value {
 public:
  Value() noexcept = default;
  Value(const Value& other);
  // Moves and destruction are inline: loading a file moves every value a few times.
  Value(Value&& other) noexcept : type_(other.type_), borrowed_(other.borrowed_), count_(other.count_), u_(other.u_) {
    other.borrowed_ = false;
    other.count_ = 0;
    other.u_.integer = 0;
  }
  Value& operator=(const Value& other);
  [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      Release();
      type_ = other.type_;
      borrowed_ = other.borrowed_;
      count_ = other.count_;
      u_ = other.u_;
      other.borrowed_ = false;
      other.count_ = 0;
      other.u_.integer = 0;
    }
    return *this;
  }
  [[gnu::always_inline]] ~Value() { Release(); }

  // Builders; they throw std::bad_alloc when a list cannot be allocated. With an arena, a list
  // is allocated there, and the value (and whatever it is moved to) must not outlive it; a
  // copy is always a list of its own.
  static Value Numbers(ValueType type, const std::int64_t* values, std::uint32_t count, ValueArena* arena = nullptr);
  static Value Doubles(const double* values, std::uint32_t count, ValueArena* arena = nullptr);
  static Value Strings(const std::string_view* values, std::uint32_t count, ValueArena* arena = nullptr);
  // One number, held inline (type Int or Short).
  static Value Number(ValueType type, std::int64_t value) noexcept {
    Value v;
    v.type_ = type;
    v.count_ = 1;
    v.u_.integer = value;
    return v;
  }
  static Value Double(double value) noexcept {
    Value v;
    v.type_ = ValueType::Double;
    v.count_ = 1;
    v.u_.real = value;
    return v;
  }

  bool IsSingleNumber() const noexcept { return Inline(); }
  // Both single numbers: compared and replaced without a call.
  bool SameSingleNumber(const Value& other) const noexcept {
    return type_ == other.type_ && u_.integer == other.u_.integer;  // bit pattern, also for doubles
  }
  void ReplaceSingleNumber(const Value& other) noexcept {
    type_ = other.type_;
    u_ = other.u_;
  }

  ValueType type() const noexcept { return type_; }
  std::uint32_t count() const noexcept { return count_; }

  // Element i (i < count) of a numeric value (Int/Short) or of a Double value. Inline: every
  // get of a number reads one.
  std::int64_t IntAt(std::uint32_t i) const noexcept {
    if (Inline()) return u_.integer;
    std::int64_t x;
    std::memcpy(&x, u_.block + static_cast<std::size_t>(i) * 8, 8);
    return x;
  }
  double DoubleAt(std::uint32_t i) const noexcept {
    if (Inline()) return u_.real;
    double x;
    std::memcpy(&x, u_.block + static_cast<std::size_t>(i) * 8, 8);
    return x;
  }
  // Element i of a String value; walks the list, so iterate with ForEachString when reading all.
  std::string_view StringAt(std::uint32_t i) const noexcept;
  template <class F>
  void ForEachString(F&& visit) const;

  // Inline for single numbers, which a merge compares for every key of a file.
  bool operator==(const Value& other) const noexcept {
    if (type_ != other.type_ || count_ != other.count_) return false;
    if (Inline()) return u_.integer == other.u_.integer;  // bit pattern, also for doubles
    return SameBlock(other);
  }
  bool operator!=(const Value& other) const noexcept { return !(*this == other); }

  // Bytes held outside the object (for memory accounting).
  std::size_t HeapBytes() const noexcept;

 private:
  [[gnu::always_inline]] void Release() noexcept {
    if (!Inline() && count_ > 0 && !borrowed_) ::operator delete(u_.block);
    borrowed_ = false;
    count_ = 0;
    u_.integer = 0;
  }
  // A block of bytes for this value's list, from arena when there is one.
  void AllocateList(std::size_t bytes, ValueArena* arena);
  void CopyFrom(const Value& other);
  bool SameBlock(const Value& other) const noexcept;  // same type and count, not inline
  bool Inline() const noexcept { return type_ != ValueType::String && count_ == 1; }

  ValueType type_ = ValueType::Int;
  bool borrowed_ = false;  // the list's block belongs to an arena, which frees it
  std::uint32_t count_ = 0;
  union {
    std::int64_t integer;
    double real;
    unsigned char* block;  // numbers: count 8-byte slots; strings: see ForEachString
  } u_ = {0};
};

// String blocks hold, for each string, its length as 4 bytes followed by its bytes. The block's
// first 4 bytes hold the total size of the block.
template <class F>
void Value::ForEachString(F&& visit) const {
  if (type_ != ValueType::String || count_ == 0) return;
  const unsigned char* p = u_.block + 4;
  for (std::uint32_t i = 0; i < count_; ++i) {
    std::uint32_t length;
    std::memcpy(&length, p, 4);
    visit(std::string_view(reinterpret_cast<const char*>(p + 4), length));
    p += 4 + length;
  }
}

// The one rule for reading a stored value as another type, for the repository's reads and for
// whoever judges what they will read: numbers convert between int, short and double only where
// the result is exact; strings and numbers never convert.
// Element i (< count) of value as T (int, short or double); false when that is not exact.
template <class T>
[[gnu::always_inline]] inline bool ConvertElement(const Value& value, std::uint32_t i, T& out) noexcept {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, short> || std::is_same_v<T, double>);
  if (value.type() == ValueType::String) return false;
  if (value.type() == ValueType::Double) {
    double d = value.DoubleAt(i);
    if constexpr (std::is_same_v<T, double>) {
      out = d;
      return true;
    } else {
      if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) &&
            d <= static_cast<double>(std::numeric_limits<T>::max())) ||
          std::trunc(d) != d)
        return false;
      out = static_cast<T>(d);
      return true;
    }
  }
  std::int64_t v = value.IntAt(i);
  if constexpr (std::is_same_v<T, double>) {
    out = static_cast<double>(v);  // stored integers are 32-bit at most: exact
    return true;
  } else {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
    return true;
  }
}

// Whether a read of type gets every value of value (an empty value reads as any type).
inline bool ReadableAs(const Value& value, ValueType type) noexcept {
  if (value.count() == 0) return true;
  if (type == ValueType::String || value.type() == ValueType::String)
    return type == ValueType::String && value.type() == ValueType::String;
  for (std::uint32_t i = 0; i < value.count(); ++i) {
    int asInt;
    short asShort;
    double asDouble;
    bool exact = type == ValueType::Int     ? ConvertElement(value, i, asInt)
                 : type == ValueType::Short ? ConvertElement(value, i, asShort)
                                            : ConvertElement(value, i, asDouble);
    if (!exact) return false;
  }
  return true;
}

}  // namespace zel::settings
