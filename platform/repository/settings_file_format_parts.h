// The pieces that the settings file format's parsers share (settings_file_format.h is the
// format's interface; settings_file_parser.cpp reads every form of a line and names what is
// wrong with a bad one, settings_written_line_parser.cpp reads lines as this library writes them
// on a faster path): which bytes a key holds, how a number token reads, the scratch a line's
// values are parsed into.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "settings_value.h"

namespace zel::settings::format {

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
inline constexpr KeyChars kKeyChars;

inline bool IsKeyChar(unsigned char c) { return kKeyChars.allowed[c]; }

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// How a token reads as a number: one, none at all, or one too large for any value (which is
// out of range for its type, however far: one message for 2^31 and for 10^30 alike).
enum class NumberRead { Ok, NotANumber, OutOfRange };

// A double in C syntax; beyond what a double holds (1e400) is out of range.
NumberRead ParseDouble(std::string_view token, double& out);

// Reusable storage for one line's values, so that parsing allocates only what it keeps.
struct Scratch {
  std::vector<std::int64_t> integers;
  std::vector<double> doubles;
  std::deque<std::string> strings;  // unescaped copies (stable addresses), only for strings with escapes
  std::vector<std::string_view> views;
  ValueArena* arena = nullptr;  // where lists are allocated (ParseVisitor::Arena)
};

// The value of type that a line's scratch holds; a single number without a call.
[[gnu::always_inline]] inline Value ValueFrom(ValueType type, const Scratch& scratch) {
  switch (type) {
    case ValueType::Double:
      if (scratch.doubles.size() == 1) return Value::Double(scratch.doubles[0]);
      return Value::Doubles(scratch.doubles.data(), static_cast<std::uint32_t>(scratch.doubles.size()), scratch.arena);
    case ValueType::String:
      return Value::Strings(scratch.views.data(), static_cast<std::uint32_t>(scratch.views.size()), scratch.arena);
    default:
      if (scratch.integers.size() == 1) return Value::Number(type, scratch.integers[0]);
      return Value::Numbers(type, scratch.integers.data(), static_cast<std::uint32_t>(scratch.integers.size()),
                            scratch.arena);
  }
}

// The fast path, for a line that starts at p, with a '\n' before end: in the form this library
// writes, "KEY = TYPE V1 V2...\n" (single blanks, no 'locked', strings without escapes, numbers
// in plain decimal), it gives the key and the value, exactly as the general parser reads them,
// and returns where the next line starts. Any other line, valid or not, gives null.
const char* ParseWrittenLine(const char* p, const char* end, Scratch& scratch, std::string_view& key, Value& value);

}  // namespace zel::settings::format
