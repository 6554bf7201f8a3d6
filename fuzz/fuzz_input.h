// Decoding fuzzer bytes into choices and setting values. Past the end every byte reads as 0,
// so any input decodes to something. Values are drawn half from a table of edges (limits of
// short and int, signed zero, infinities, NaNs, subnormals, quotes and escapes in strings), half
// from raw bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings_value.h"

namespace zel::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t Bits(int bytes);
  // Up to maxLength bytes, the length taken from the next byte.
  std::string Text(std::size_t maxLength);

  settings::ValueType Type() { return static_cast<settings::ValueType>(Byte() % 4); }
  std::uint32_t Count();                              // 0 to 8, small counts most often
  settings::Value ValueOf(settings::ValueType type);  // Count() values of that type
  std::string String();                               // no NUL byte

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace zel::fuzz
