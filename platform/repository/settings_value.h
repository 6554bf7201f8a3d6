// One setting's stored value: a type and zero or more values of that type.
// Compact (16 bytes) because a repository may hold 100,000 of them: a single number lives
// inline, lists live in one heap block. Equality is exact: doubles compare by their bits.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace zel::settings {

enum class ValueType : std::uint8_t { Int, Short, Double, String };

const char* TypeName(ValueType type);

class Value {
 public:
  Value() noexcept = default;
  Value(const Value& other);
  // Moves and destruction are inline: loading a file moves every value a few times.
  Value(Value&& other) noexcept : type_(other.type_), count_(other.count_), u_(other.u_) {
    other.count_ = 0;
    other.u_.integer = 0;
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      Release();
      type_ = other.type_;
      count_ = other.count_;
      u_ = other.u_;
      other.count_ = 0;
      other.u_.integer = 0;
    }
    return *this;
  }
  [[gnu::always_inline]] ~Value() { Release(); }

  // Builders; they throw std::bad_alloc when a list cannot be allocated.
  static Value Numbers(ValueType type, const std::int64_t* values, std::uint32_t count);
  static Value Doubles(const double* values, std::uint32_t count);
  static Value Strings(const std::string_view* values, std::uint32_t count);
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

  // Element i (i < count) of a numeric value (Int/Short) or of a Double value.
  std::int64_t IntAt(std::uint32_t i) const noexcept;
  double DoubleAt(std::uint32_t i) const noexcept;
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
    if (!Inline() && count_ > 0) ::operator delete(u_.block);
    count_ = 0;
    u_.integer = 0;
  }
  void CopyFrom(const Value& other);
  bool SameBlock(const Value& other) const noexcept;  // same type and count, not inline
  bool Inline() const noexcept { return type_ != ValueType::String && count_ == 1; }

  ValueType type_ = ValueType::Int;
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

}  // namespace zel::settings
