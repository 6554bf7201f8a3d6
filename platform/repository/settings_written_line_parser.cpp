// The fast path of the settings file parser: lines in the form this library writes, read in one
// pass that builds no token and no message. What it accepts it must read exactly as the general
// parser (settings_file_parser.cpp) does; everything else it refuses, for that parser to read.
#include <cfloat>
#include <cstring>
#include <limits>

#include "settings_file_format.h"
#include "settings_file_format_parts.h"

namespace zel::settings::format {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end a run of plain bytes in a string: its closing quote, an escape, a NUL (bad),
// and the end of the line.
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    stop[static_cast<unsigned char>('"')] = stop[static_cast<unsigned char>('\\')] = true;
    stop[static_cast<unsigned char>('\0')] = stop[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr StringStops kStringStops;

// Powers of ten, all exact doubles, for up to the 19 digits of a plain decimal.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// One pass over a line as the library writes it, "KEY = TYPE V1 V2...\n": single blanks, no
// 'locked', strings without escapes, numbers in plain decimal. That is nearly every line of a
// user file, so this path builds no token and no message. It refuses (returns null) anything
// else, valid or not, and LineParser then reads the line; so whatever this path accepts must
// be read exactly as LineParser reads it.
class WrittenLineParser {
 public:
  explicit WrittenLineParser(Scratch& scratch) : scratch_(scratch) {}

  // p is where a line starts and a '\n' follows before end: every scan stops at the '\n', so
  // none reads past end. Returns where the next line starts, or null.
  const char* Parse(const char* p, const char* end, std::string_view& key, Value& value) {
    end_ = end;
    const char* keyStart = p;
    p = KeyEnd(p, end);
    auto keyLength = static_cast<std::size_t>(p - keyStart);
    // The shortest line left, " = int\n", and the longest type word read at once fit in 10 bytes.
    if (keyLength == 0 || keyLength > kMaxKeyLength || end - p < 10) return nullptr;
    if (p[0] != ' ' || p[1] != '=' || p[2] != ' ') return nullptr;
    p += 3;
    ValueType type;
    if (std::memcmp(p, "int", 3) == 0) {
      type = ValueType::Int;
      p += 3;
    } else if (std::memcmp(p, "double", 6) == 0) {
      type = ValueType::Double;
      p += 6;
    } else if (std::memcmp(p, "string", 6) == 0) {
      type = ValueType::String;
      p += 6;
    } else if (std::memcmp(p, "short", 5) == 0) {
      type = ValueType::Short;
      p += 5;
    } else {
      return nullptr;
    }
    scratch_.integers.clear();
    scratch_.doubles.clear();
    scratch_.views.clear();
    while (*p == ' ') {
      ++p;
      switch (type) {
        case ValueType::String: p = PlainString(p); break;
        case ValueType::Double: p = Double(p); break;
        case ValueType::Int:
          p = Integer(p, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
          break;
        case ValueType::Short: p = Integer(p, -32768, 32767); break;
      }
      if (!p) return nullptr;
    }
    if (*p != '\n') return nullptr;
    key = std::string_view(keyStart, keyLength);
    value = ValueFrom(type, scratch_);
    return p + 1;
  }

 private:
  static bool EndsToken(char c) { return c == ' ' || c == '\n'; }

  // The key at p: where it ends, at the first byte that no key holds (at the latest the '\n').
  // Parse then wants " = " there, so a key holding any other byte is refused with no test of its
  // own. Sixteen bytes at a time: keys are long enough for a loop over bytes to cost more than
  // the rest of the line.
  static const char* KeyEnd(const char* p, const char* end) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; end - p >= 16; p += 16) {
      Bytes bytes;
      std::memcpy(&bytes, p, 16);
      if (unsigned at = FirstSet(~KeyBytes(bytes)); at < 16) return p + at;
    }
#endif
    while (p < end && IsKeyChar(static_cast<unsigned char>(*p))) ++p;
    return p;
  }

  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Signed = signed char __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));

  // All ones in each lane of b from low to low + count - 1, zero elsewhere: moved so that low
  // is the lowest signed byte, the range is one signed comparison.
  static Signed InRange(Bytes b, unsigned char low, unsigned char count) {
    return reinterpret_cast<Signed>(b + static_cast<unsigned char>(0x80 - low)) <
           static_cast<signed char>(count - 0x80);
  }

  // All ones in each lane that holds a key character, zero elsewhere.
  static Signed KeyBytes(Bytes b) {
    return InRange(b | 0x20, 'a', 26) | InRange(b, '0', 10) | InRange(b, '-', 2) | reinterpret_cast<Signed>(b == '_');
  }

  // The first lane of lanes (each all ones or zero) that is all ones, from p: 16 when none is.
  static unsigned FirstSet(Signed lanes) {
    Words words = reinterpret_cast<Words>(lanes);
    if (words[0]) return static_cast<unsigned>(__builtin_ctzll(words[0])) >> 3;
    if (words[1]) return 8 + (static_cast<unsigned>(__builtin_ctzll(words[1])) >> 3);
    return 16;
  }

  // "..." without escapes. Each value returns where it ends; Parse refuses the line unless a
  // blank or the line end follows.
  const char* PlainString(const char* p) {
    if (*p != '"') return nullptr;
    const char* start = ++p;
    p = StringStop(p);
    if (*p != '"') return nullptr;
    scratch_.views.emplace_back(start, static_cast<std::size_t>(p - start));
    return p + 1;
  }

  // The first byte from p that ends a run of plain bytes (kStringStops), sixteen at a time.
  const char* StringStop(const char* p) const {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; end_ - p >= 16; p += 16) {
      Bytes b;
      std::memcpy(&b, p, 16);
      if (unsigned at = FirstSet(reinterpret_cast<Signed>((b == '"') | (b == '\\') | (b == 0) | (b == '\n'))); at < 16)
        return p + at;
    }
#endif
    while (!kStringStops.stop[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

  // Decimal within [low, high]; leading zeros are decimal too, as in ParseInteger.
  [[gnu::always_inline]] const char* Integer(const char* p, std::int64_t low, std::int64_t high) {
    bool negative = *p == '-';
    if (negative) ++p;
    if (!IsDigit(*p)) return nullptr;
    std::int64_t magnitude = 0;
    for (int digits = 0; IsDigit(*p); ++p) {
      if (++digits > 10) return nullptr;
      magnitude = magnitude * 10 + (*p - '0');
    }
    std::int64_t v = negative ? -magnitude : magnitude;
    if (v < low || v > high) return nullptr;
    scratch_.integers.push_back(v);
    return p;
  }

  // [-]DIGITS[.DIGITS] with at most 19 digits whose value fits in 53 bits: both the digits and
  // the power of ten are then exact doubles, and one division rounds correctly, so the result
  // has the very bits a full conversion gives. Any other token goes to ParseDouble.
  const char* Double(const char* p) {
    const char* token = p;
    bool negative = *p == '-';
    if (negative) ++p;
    const char* digitsStart = p;
    std::uint64_t mantissa = 0;  // wraps beyond 19 digits, which then take the other way
    while (IsDigit(*p)) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
    std::ptrdiff_t digits = p - digitsStart;
    bool plain = digits > 0;
    std::ptrdiff_t fraction = 0;
    if (*p == '.') {
      const char* fractionStart = ++p;
      while (IsDigit(*p)) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
      fraction = p - fractionStart;
      digits += fraction;
      plain = plain && fraction > 0;
    }
#if FLT_EVAL_METHOD == 0
    if (plain && EndsToken(*p) && digits <= 19 && mantissa <= (std::uint64_t{1} << 53)) {
      double magnitude = static_cast<double>(mantissa) / kExactPowersOfTen[fraction];
      scratch_.doubles.push_back(negative ? -magnitude : magnitude);
      return p;
    }
#endif
    while (!EndsToken(*p)) ++p;  // a tab or CR in it is no part of a number: ParseDouble refuses it
    double d;
    if (ParseDouble(std::string_view(token, static_cast<std::size_t>(p - token)), d) != NumberRead::Ok) return nullptr;
    scratch_.doubles.push_back(d);
    return p;
  }

  Scratch& scratch_;
  const char* end_ = nullptr;  // of the text: a '\n' comes before it
};

}  // namespace

const char* ParseWrittenLine(const char* p, const char* end, Scratch& scratch, std::string_view& key, Value& value) {
  return WrittenLineParser(scratch).Parse(p, end, key, value);
}

}  // namespace zel::settings::format
