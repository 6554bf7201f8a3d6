#include "settings_file_format.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace zel::settings {

namespace {

struct KeyChars {
  bool allowed[256] = {};
  constexpr KeyChars() {
    for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    allowed[static_cast<unsigned char>('_')] = allowed[static_cast<unsigned char>('-')] =
        allowed[static_cast<unsigned char>('.')] = true;
  }
};
constexpr KeyChars kKeyChars;

bool IsKeyChar(unsigned char c) { return kKeyChars.allowed[c]; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// How a token reads as a number: one, none at all, or one too large for any value (which is
// out of range for its type, however far: one message for 2^31 and for 10^30 alike).
enum class NumberRead { Ok, NotANumber, OutOfRange };

// An optional sign, then decimal digits or 0x and hexadecimal digits. A leading zero is no
// octal: people write 010 for ten, and "08" must not be refused.
NumberRead ParseInteger(std::string_view token, std::int64_t& out) {
  bool negative = false;
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  int base = 10;
  if (token.size() - i > 2 && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= token.size()) return NumberRead::NotANumber;
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(token.data() + i, token.data() + token.size(), magnitude, base);
  if (end != token.data() + token.size()) return NumberRead::NotANumber;
  if (error == std::errc::result_out_of_range) return NumberRead::OutOfRange;
  if (error != std::errc()) return NumberRead::NotANumber;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return NumberRead::OutOfRange;
    out = static_cast<std::int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return NumberRead::OutOfRange;
    out = static_cast<std::int64_t>(magnitude);
  }
  return NumberRead::Ok;
}

// A double in C syntax; beyond what a double holds (1e400) is out of range.
NumberRead ParseDouble(std::string_view token, double& out) {
  bool negative = false;
  std::string_view body = token;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body[0] == '+' || body[0] == '-') return NumberRead::NotANumber;
  double magnitude = 0;
  std::from_chars_result read{};
  if (body.size() > 4 && EqualsNoCase(body.substr(0, 4), "nan(")) {
    // nan(0xPAYLOAD): the exact bits of a NaN other than the default quiet one.
    std::string_view inside = body.substr(4);
    if (inside.size() < 4 || inside.back() != ')' || inside[0] != '0' || (inside[1] != 'x' && inside[1] != 'X'))
      return NumberRead::NotANumber;
    std::uint64_t payload = 0;
    auto [end, error] = std::from_chars(inside.data() + 2, inside.data() + inside.size() - 1, payload, 16);
    if (error != std::errc() || end != inside.data() + inside.size() - 1) return NumberRead::NotANumber;
    if (payload == 0 || payload > 0x000FFFFFFFFFFFFFull) return NumberRead::NotANumber;
    std::uint64_t bits = 0x7FF0000000000000ull | payload;
    std::memcpy(&magnitude, &bits, 8);
    read = {body.data() + body.size(), std::errc()};
  } else if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    read = std::from_chars(body.data() + 2, body.data() + body.size(), magnitude, std::chars_format::hex);
  } else {
    read = std::from_chars(body.data(), body.data() + body.size(), magnitude);
  }
  if (read.ptr != body.data() + body.size()) return NumberRead::NotANumber;
  if (read.ec == std::errc::result_out_of_range) return NumberRead::OutOfRange;
  if (read.ec != std::errc()) return NumberRead::NotANumber;
  out = negative ? -magnitude : magnitude;
  return NumberRead::Ok;
}

// Length of the well-formed UTF-8 sequence starting at p (at most n bytes), 0 if none.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t n) {
  unsigned char c = p[0];
  std::size_t length;
  std::uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (n < length) return 0;
  std::uint32_t cp = c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Writers into a buffer with room enough (see the bounds below); each returns the new end.
char* Put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* PutHexByte(char* p, unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  *p++ = '\\';
  *p++ = 'x';
  *p++ = digits[c >> 4];
  *p++ = digits[c & 15];
  return p;
}

bool IsPlain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// How the writer spells a string's bytes, for writing and measuring alike: plain(run) for bytes
// written as they are (runs of plain bytes, well-formed UTF-8 sequences), escape(text) for each
// byte written as an escape.
template <class Plain, class Escape>
[[gnu::always_inline]] inline void SpellString(std::string_view s, Plain&& plain, Escape&& escape) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (IsPlain(c)) {
      std::size_t run = i + 1;
      while (run < n && IsPlain(p[run])) ++run;
      plain(s.substr(i, run - i));
      i = run;
      continue;
    }
    switch (c) {
      case '"': escape("\\\""); break;
      case '\\': escape("\\\\"); break;
      case '\n': escape("\\n"); break;
      case '\t': escape("\\t"); break;
      case '\r': escape("\\r"); break;
      default:
        if (c >= 0x80) {
          if (std::size_t length = Utf8SequenceLength(p + i, n - i)) {
            plain(s.substr(i, length));
            i += length;
            continue;
          }
        }
        char hex[4];
        PutHexByte(hex, c);
        escape(std::string_view(hex, sizeof hex));
    }
    ++i;
  }
}

char* PutQuoted(char* out, std::string_view s) {
  *out++ = '"';
  auto put = [&](std::string_view text) { out = Put(out, text); };
  SpellString(s, put, put);
  *out++ = '"';
  return out;
}

char* PutDouble(char* p, double d) {
  if (std::isnan(d)) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    if (bits >> 63) *p++ = '-';
    std::uint64_t payload = bits & 0x000FFFFFFFFFFFFFull;
    if (payload == 0x0008000000000000ull) return Put(p, "nan");
    p = Put(p, "nan(0x");
    p = std::to_chars(p, p + 16, payload, 16).ptr;
    *p++ = ')';
    return p;
  }
  return std::to_chars(p, p + 32, d).ptr;
}

char* PutInteger(char* p, std::int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

// Room for a value's text: a type name, and per value a blank and at most 32 characters for a
// number; a string's bytes take at most 4 characters each (\xHH), plus its quotes and blank.
std::size_t ValueTextBound(const Value& value) {
  if (value.type() == ValueType::String) return 8 + 4 * value.HeapBytes();
  return 8 + 33 * static_cast<std::size_t>(value.count());
}

std::size_t EntryLineBound(std::string_view key, const Value& value) {
  return key.size() + 3 + ValueTextBound(value) + 8;
}

char* PutValueText(char* p, const Value& value) {
  p = Put(p, TypeName(value.type()));
  switch (value.type()) {
    case ValueType::String:
      value.ForEachString([&](std::string_view s) {
        *p++ = ' ';
        p = PutQuoted(p, s);
      });
      break;
    case ValueType::Double:
      for (std::uint32_t i = 0; i < value.count(); ++i) {
        *p++ = ' ';
        p = PutDouble(p, value.DoubleAt(i));
      }
      break;
    default:
      for (std::uint32_t i = 0; i < value.count(); ++i) {
        *p++ = ' ';
        p = PutInteger(p, value.IntAt(i));
      }
  }
  return p;
}

char* PutEntryLine(char* p, std::string_view key, const Value& value, bool locked) {
  p = Put(p, key);
  p = Put(p, " = ");
  p = PutValueText(p, value);
  if (locked) p = Put(p, " locked");
  *p++ = '\n';
  return p;
}

// What PutValueText writes, counted: numbers are written into a scratch buffer by the writer's
// own functions, strings spelled by its rules.
std::size_t ValueTextLength(const Value& value) noexcept {
  std::size_t length = std::strlen(TypeName(value.type()));
  char scratch[40];
  switch (value.type()) {
    case ValueType::String:
      value.ForEachString([&](std::string_view s) {
        length += 3;  // the blank and the quotes
        auto count = [&](std::string_view text) { length += text.size(); };
        SpellString(s, count, count);
      });
      break;
    case ValueType::Double:
      for (std::uint32_t i = 0; i < value.count(); ++i)
        length += 1 + static_cast<std::size_t>(PutDouble(scratch, value.DoubleAt(i)) - scratch);
      break;
    default:
      for (std::uint32_t i = 0; i < value.count(); ++i)
        length += 1 + static_cast<std::size_t>(PutInteger(scratch, value.IntAt(i)) - scratch);
  }
  return length;
}

// No line is shorter: a number takes a blank and a digit at least, a string its blank, its quotes
// and a character per byte.
std::size_t EntryLineFloor(std::string_view key, const Value& value, bool locked) noexcept {
  std::size_t values = value.type() == ValueType::String
                           ? value.HeapBytes() - (value.count() ? 4 : 0) - value.count()  // bytes + 3 per string
                           : 2 * static_cast<std::size_t>(value.count());
  return key.size() + 3 + std::strlen(TypeName(value.type())) + values + (locked ? 7 : 0) + 1;
}

// Appends what write() puts, within bound bytes, to out.
template <class Writer>
void AppendWith(std::string& out, std::size_t bound, Writer write) {
  std::size_t old = out.size();
  out.resize(old + bound);
  char* end = write(out.data() + old);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// Reusable storage for one line's values, so that parsing allocates only what it keeps.
struct Scratch {
  std::vector<std::int64_t> integers;
  std::vector<double> doubles;
  std::deque<std::string> strings;  // unescaped copies (stable addresses), only for strings with escapes
  std::vector<std::string_view> views;
};

// The value of type that a line's scratch holds; a single number without a call.
[[gnu::always_inline]] inline Value ValueFrom(ValueType type, const Scratch& scratch) {
  switch (type) {
    case ValueType::Double:
      if (scratch.doubles.size() == 1) return Value::Double(scratch.doubles[0]);
      return Value::Doubles(scratch.doubles.data(), static_cast<std::uint32_t>(scratch.doubles.size()));
    case ValueType::String:
      return Value::Strings(scratch.views.data(), static_cast<std::uint32_t>(scratch.views.size()));
    default:
      if (scratch.integers.size() == 1) return Value::Number(type, scratch.integers[0]);
      return Value::Numbers(type, scratch.integers.data(), static_cast<std::uint32_t>(scratch.integers.size()));
  }
}

class LineParser {
 public:
  LineParser(std::string_view line, FileKind kind, Scratch& scratch) : line_(line), kind_(kind), scratch_(scratch) {}

  // Empty reason on success.
  std::string Parse(std::string_view& key, Value& value, bool& locked) {
    std::size_t keyEnd = pos_;
    while (keyEnd < line_.size() && IsKeyChar(static_cast<unsigned char>(line_[keyEnd]))) ++keyEnd;
    bool keyChars = keyEnd == line_.size() || IsBlank(line_[keyEnd]) || line_[keyEnd] == '=';
    while (keyEnd < line_.size() && !IsBlank(line_[keyEnd]) && line_[keyEnd] != '=') ++keyEnd;
    key = line_.substr(pos_, keyEnd - pos_);
    pos_ = keyEnd;
    bool validKey = keyChars && !key.empty() && key.size() <= kMaxKeyLength;
    SkipBlanks();
    if (key.empty()) return "missing key before '='";
    if (!validKey) return "invalid key '" + Printable(key) + "'";
    if (pos_ >= line_.size() || line_[pos_] != '=') return "missing '=' after the key";
    ++pos_;
    SkipBlanks();
    std::string_view typeWord = NextToken();
    ValueType type;
    if (!TypeOfWord(typeWord, type)) {
      if (typeWord.empty()) return "missing type after '='";
      return "unknown type '" + Printable(typeWord) + "'";
    }
    locked = false;
    scratch_.integers.clear();
    scratch_.doubles.clear();
    scratch_.views.clear();
    std::size_t escaped = 0;
    for (;;) {
      SkipBlanks();
      if (pos_ >= line_.size()) break;
      if (type == ValueType::String && line_[pos_] == '"') {
        if (locked) return "text after 'locked'";
        std::string reason = ParseString(escaped);
        if (!reason.empty()) return reason;
        if (pos_ < line_.size() && !IsBlank(line_[pos_])) return "missing blank after a string";
        continue;
      }
      std::string_view token = NextToken();
      if (token == "locked") {
        if (locked) return "'locked' given twice";
        locked = true;
        continue;
      }
      if (locked) return "text after 'locked'";
      if (type == ValueType::String) return "expected a string in double quotes, found '" + Printable(token) + "'";
      NumberRead read;
      if (type == ValueType::Double) {
        double d = 0;
        read = ParseDouble(token, d);
        if (read == NumberRead::Ok) scratch_.doubles.push_back(d);
      } else {
        std::int64_t v = 0;
        read = ParseInteger(token, v);
        std::int64_t low = type == ValueType::Short ? -32768 : std::numeric_limits<std::int32_t>::min();
        std::int64_t high = type == ValueType::Short ? 32767 : std::numeric_limits<std::int32_t>::max();
        if (read == NumberRead::Ok && (v < low || v > high)) read = NumberRead::OutOfRange;
        if (read == NumberRead::Ok) scratch_.integers.push_back(v);
      }
      if (read == NumberRead::NotANumber) return "bad number '" + Printable(token) + "'";
      if (read == NumberRead::OutOfRange)
        return "value out of range for " + std::string(TypeName(type)) + ": " + Printable(token);
    }
    if (locked && kind_ == FileKind::User) return "'locked' is only allowed in admin files";
    value = ValueFrom(type, scratch_);
    return {};
  }

 private:
  static bool TypeOfWord(std::string_view word, ValueType& type) {
    switch (word.size()) {
      case 3: type = ValueType::Int; return word == "int";
      case 5: type = ValueType::Short; return word == "short";
      case 6:
        if (word[0] == 'd') {
          type = ValueType::Double;
          return word == "double";
        }
        type = ValueType::String;
        return word == "string";
      default: return false;
    }
  }

  void SkipBlanks() {
    while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
  }

  std::string_view NextToken() {
    std::size_t start = pos_;
    while (pos_ < line_.size() && !IsBlank(line_[pos_])) ++pos_;
    return line_.substr(start, pos_ - start);
  }

  // At an opening quote; appends the string to scratch_.views.
  std::string ParseString(std::size_t& escaped) {
    std::size_t start = ++pos_;
    std::size_t plainEnd = start;
    while (plainEnd < line_.size() && line_[plainEnd] != '"' && line_[plainEnd] != '\\' && line_[plainEnd] != '\0')
      ++plainEnd;
    if (plainEnd < line_.size() && line_[plainEnd] == '"') {
      scratch_.views.push_back(line_.substr(start, plainEnd - start));
      pos_ = plainEnd + 1;
      return {};
    }
    if (escaped == scratch_.strings.size()) scratch_.strings.emplace_back();
    std::string& text = scratch_.strings[escaped++];
    text.assign(line_.data() + start, plainEnd - start);
    pos_ = plainEnd;
    while (pos_ < line_.size()) {
      char c = line_[pos_];
      if (c == '"') {
        ++pos_;
        scratch_.views.push_back(text);
        return {};
      }
      if (c == '\0') return "a NUL byte in a string (strings cannot hold one)";
      if (c != '\\') {
        text += c;
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= line_.size()) return "unterminated string";
      char e = line_[pos_ + 1];
      switch (e) {
        case '\\': text += '\\'; break;
        case '"': text += '"'; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'x': {
          int high = pos_ + 2 < line_.size() ? HexDigit(line_[pos_ + 2]) : -1;
          int low = pos_ + 3 < line_.size() ? HexDigit(line_[pos_ + 3]) : -1;
          if (high < 0 || low < 0) return "bad escape '\\x' (two hex digits expected)";
          if (high == 0 && low == 0) return "bad escape '\\x00' (strings cannot hold a NUL byte)";
          text += static_cast<char>(high * 16 + low);
          pos_ += 4;
          continue;
        }
        default: return "bad escape '\\" + Printable(std::string_view(&e, 1)) + "'";
      }
      pos_ += 2;
    }
    return "unterminated string";
  }

  std::string_view line_;
  FileKind kind_;
  Scratch& scratch_;
  std::size_t pos_ = 0;
};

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
    const char* keyStart = p;
    bool keyChars;
    p = KeyEnd(p, end, keyChars);
    auto keyLength = static_cast<std::size_t>(p - keyStart);
    // The shortest line left, " = int\n", and the longest type word read at once fit in 10 bytes.
    if (!keyChars || keyLength == 0 || keyLength > kMaxKeyLength || end - p < 10) return nullptr;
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

  // The key at p: where it ends, at the first byte below '-', the lowest a key may hold (so at
  // the latest the '\n'), and whether it holds only key characters. Eight bytes at a time: keys
  // are long enough for a loop over bytes to cost more than the rest of the line.
  static const char* KeyEnd(const char* p, const char* end, bool& valid) {
    valid = true;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; end - p >= 8; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // The lowest byte flagged is exactly the first below '-' (borrows only run to later bytes).
      std::uint64_t below = (word - kOnes * '-') & ~word & kHighBits;
      std::uint64_t key = below ? ((below & (0 - below)) - 1) & kHighBits : kHighBits;
      if ((KeyCharacters(word) & key) != key) valid = false;
      if (below) return p + (__builtin_ctzll(below) >> 3);
    }
#endif
    for (; p < end && static_cast<unsigned char>(*p) >= '-'; ++p)
      valid = valid && IsKeyChar(static_cast<unsigned char>(*p));
    return p;
  }

  static constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  static constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

  // The high bit of each byte of word that is a key character. Per byte w below 0x80,
  // w + (0x80 - low) has its high bit set when w >= low, w + (0x7F - high) when w > high, and
  // neither carries. A byte from 0x80 up is never flagged, so a key holding one is refused
  // whatever its carry does to the byte after it.
  static std::uint64_t KeyCharacters(std::uint64_t word) {
    auto within = [](std::uint64_t w, unsigned low, unsigned high) {
      return (w + kOnes * (0x80 - low)) & ~(w + kOnes * (0x7F - high));
    };
    return (within(word | kOnes * 0x20, 'a', 'z') | within(word, '0', '9') | within(word, '-', '.') |
            within(word, '_', '_')) &
           kHighBits;
  }

  // "..." without escapes. Each value returns where it ends; Parse refuses the line unless a
  // blank or the line end follows.
  const char* PlainString(const char* p) {
    if (*p != '"') return nullptr;
    const char* start = ++p;
    while (!kStringStops.stop[static_cast<unsigned char>(*p)]) ++p;
    if (*p != '"') return nullptr;
    scratch_.views.emplace_back(start, static_cast<std::size_t>(p - start));
    return p + 1;
  }

  // Decimal within [low, high]; leading zeros are decimal too, as in ParseInteger.
  const char* Integer(const char* p, std::int64_t low, std::int64_t high) {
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
};

}  // namespace

bool IsValidKey(std::string_view key) noexcept {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  for (char c : key)
    if (!IsKeyChar(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char hex[4];
      out.append(hex, PutHexByte(hex, byte));
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    text.remove_prefix(3);
  return text;
}

// Parses the line that starts at start with LineParser, which takes every form the format
// allows and names what is wrong with a bad line; returns where the next line starts.
std::size_t ParseAnyLine(std::string_view text, std::size_t start, int lineNumber, FileKind kind, Scratch& scratch,
                         ParseVisitor& visitor) {
  const void* newline = std::memchr(text.data() + start, '\n', text.size() - start);
  std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) : text.size();
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return end + 1;
  std::string_view key;
  Value value;
  bool locked = false;
  LineParser parser(line, kind, scratch);
  std::string reason = parser.Parse(key, value, locked);
  if (reason.empty())
    visitor.Entry(key, std::move(value), locked, lineNumber);
  else
    visitor.BadLine(lineNumber, std::move(reason));
  return end + 1;
}

}  // namespace

int ParseSettingsText(std::string_view text, FileKind kind, ParseVisitor& visitor, int firstLine) {
  if (firstLine == 1) text = WithoutByteOrderMark(text);
  Scratch scratch;
  // Every line that starts before the last newline ends with one, which bounds the scans of
  // WrittenLineParser; the final line without a newline goes to the general parser.
  std::size_t lastNewline = text.rfind('\n');
  std::size_t fastEnd = lastNewline == std::string_view::npos ? 0 : lastNewline + 1;
  const char* begin = text.data();
  int lineNumber = firstLine - 1;
  std::size_t start = 0;
  while (start < text.size()) {
    if (text[start] == '\n') {
      // A run of blank lines, passed over at the speed of a byte scan.
      std::size_t end = start;
      while (end < text.size() && text[end] == '\n') ++end;
      // Line numbers stop at the largest int: a file of billions of lines names its last ones so.
      lineNumber =
          static_cast<int>(std::min<std::size_t>(INT_MAX, static_cast<std::size_t>(lineNumber) + (end - start)));
      start = end;
      continue;
    }
    if (lineNumber < INT_MAX) ++lineNumber;
    if (start < fastEnd) {
      std::string_view key;
      Value value;
      if (const char* next = WrittenLineParser(scratch).Parse(begin + start, begin + text.size(), key, value)) {
        visitor.Entry(key, std::move(value), false, lineNumber);
        start = static_cast<std::size_t>(next - begin);
        continue;
      }
    }
    start = ParseAnyLine(text, start, lineNumber, kind, scratch, visitor);
  }
  return lineNumber;
}

void ParseSettingsTextWithoutFastPath(std::string_view text, FileKind kind, ParseVisitor& visitor) {
  text = WithoutByteOrderMark(text);
  Scratch scratch;
  int lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    if (lineNumber < INT_MAX) ++lineNumber;
    start = ParseAnyLine(text, start, lineNumber, kind, scratch, visitor);
  }
}

std::size_t EntryLineLength(std::string_view key, const Value& value, bool locked) noexcept {
  return key.size() + 3 + ValueTextLength(value) + (locked ? 7 : 0) + 1;
}

bool EntryLineFits(std::string_view key, const Value& value, bool locked) noexcept {
  if (EntryLineBound(key, value) <= kMaxLineBytes) return true;
  if (EntryLineFloor(key, value, locked) > kMaxLineBytes) return false;
  return EntryLineLength(key, value, locked) <= kMaxLineBytes;
}

void AppendValueText(std::string& out, const Value& value) {
  AppendWith(out, ValueTextBound(value), [&](char* p) { return PutValueText(p, value); });
}

void AppendQuoted(std::string& out, std::string_view text) {
  AppendWith(out, 2 + 4 * text.size(), [&](char* p) { return PutQuoted(p, text); });
}

void AppendEntryLine(std::string& out, std::string_view key, const Value& value, bool locked) {
  AppendWith(out, EntryLineBound(key, value), [&](char* p) { return PutEntryLine(p, key, value, locked); });
}

void AppendEntryLines(std::string& out, const std::vector<EntryRef>& entries) {
  std::size_t bound = 0;
  for (const auto& [key, value] : entries) bound += EntryLineBound(key, *value);
  AppendWith(out, bound, [&](char* p) {
    for (const auto& [key, value] : entries) p = PutEntryLine(p, key, *value, false);
    return p;
  });
}

}  // namespace zel::settings
