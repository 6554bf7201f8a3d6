// The writer of the settings file format: entries as lines, values as text, strings with their
// escapes, and the length a line would take, by the same rules.
#include <charconv>
#include <cmath>
#include <cstring>

#include "settings_file_format.h"

namespace zel::settings {

namespace {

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

}  // namespace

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
