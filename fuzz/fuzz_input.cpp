/*
 * Decodes numbers, texts and whole setting values from the fuzzer's bytes. The decoders draw
 * through Byte(), which moves one shared position, so what a byte means depends on the calls made
 * before it. ValueOf takes a count first and then, for each element, a choice byte: below 128 it
 * indexes a table of edge values, otherwise raw bytes follow.
 */
#include "fuzz_input.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace zel::fuzz {

using settings::Value;
using settings::ValueType;

namespace {

double FromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

// The first byte ends up highest: Bits(2) on 0x12 0x34 gives 0x1234. Input that runs out fills the
// low end with zeros, and more than 8 bytes would push the first ones out.
std::uint64_t FuzzInput::Bits(int bytes) {
  std::uint64_t bits = 0;
  for (int i = 0; i < bytes; ++i) bits = bits << 8 | Byte();
  return bits;
}

std::string FuzzInput::Text(std::size_t maxLength) {
  std::size_t length = Byte() % (maxLength + 1);
  // A text cut off by the end of the input stays short; it is not padded with zeros.
  std::string text;
  while (text.size() < length && !Done()) text += static_cast<char>(Byte());
  return text;
}

std::uint32_t FuzzInput::Count() {
  static const std::uint32_t counts[] = {1, 1, 1, 0, 2, 3, 4, 8};
  return counts[Byte() % 8];
}

std::string FuzzInput::String() {
  static const char* const edges[] = {"",         "X",      "a b", "\"",     "\\",        "\x7f",  "\xff\xfe",
                                      "\xc3\xa9", "\t\r\n", "#",   "locked", "\" locked", "\\x00", "\xed\xa0\x80"};
  std::uint8_t choice = Byte();
  if (choice < 128) return edges[choice % (sizeof edges / sizeof *edges)];
  std::string s = Text(11);
  for (char& c : s)
    if (c == '\0') c = '\x01';
  return s;
}

Value FuzzInput::ValueOf(ValueType type) {
  std::uint32_t count = Count();
  switch (type) {
    case ValueType::Double: {
      static const double inf = std::numeric_limits<double>::infinity();
      const double edges[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.5,
                              1e-300,
                              5e-324,
                              1e300,
                              inf,
                              -inf,
                              FromBits(0x7FF8000000000000ull),
                              FromBits(0xFFF8000000000000ull),
                              FromBits(0x7FF0000000000001ull),
                              2147483647.0,
                              -2147483648.0,
                              2147483648.0,
                              32767.0,
                              -32769.0,
                              3.0,
                              1.0 / 3.0};
      std::vector<double> values;
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t choice = Byte();
        values.push_back(choice < 128 ? edges[choice % (sizeof edges / sizeof *edges)] : FromBits(Bits(8)));
      }
      return Value::Doubles(values.data(), count);
    }
    case ValueType::String: {
      std::vector<std::string> strings;
      for (std::uint32_t i = 0; i < count; ++i) strings.push_back(String());
      // Built only after strings is complete: a growing vector moves its strings, and a view of a
      // short string's inline text would then dangle.
      std::vector<std::string_view> views(strings.begin(), strings.end());
      return Value::Strings(views.data(), count);
    }
    default: {
      bool isShort = type == ValueType::Short;
      const std::int64_t edges[] = {
          0, 1, -1, 7, 32767, -32768, 32768, -32769, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
      std::vector<std::int64_t> values;
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t choice = Byte();
        std::int64_t v = choice < 128 ? edges[choice % (sizeof edges / sizeof *edges)]
                                      : static_cast<std::int32_t>(static_cast<std::uint32_t>(Bits(4)));
        // Narrowing wraps to 16 bits, so for a short the edge 32768 becomes -32768 and -32769
        // becomes 32767.
        values.push_back(isShort ? static_cast<short>(v) : v);
      }
      return Value::Numbers(type, values.data(), count);
    }
  }
}

}  // namespace zel::fuzz
