/*
 * Turns arbitrary text and numbers into pieces of C++ source for a generated header. The functions
 * keep no state and work byte by byte, whatever the locale. Names lose information, so different
 * texts can give one name and the caller has to look for clashes; literals keep the exact value.
 */
#include "cpp_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace zel::schema {

namespace {

// Alternative tokens such as "and" and "xor" are listed because they cannot be names either. Words
// that are special only in context, such as "final", are valid names and stay out.
constexpr std::string_view kKeywords[] = {
    "alignas",     "alignof",   "and",        "and_eq",    "asm",      "auto",         "bitand",
    "bitor",       "bool",      "break",      "case",      "catch",    "char",         "char8_t",
    "char16_t",    "char32_t",  "class",      "compl",     "concept",  "const",        "consteval",
    "constexpr",   "constinit", "const_cast", "continue",  "co_await", "co_return",    "co_yield",
    "decltype",    "default",   "delete",     "do",        "double",   "dynamic_cast", "else",
    "enum",        "explicit",  "export",     "extern",    "false",    "float",        "for",
    "friend",      "goto",      "if",         "inline",    "int",      "long",         "mutable",
    "namespace",   "new",       "noexcept",   "not",       "not_eq",   "nullptr",      "operator",
    "or",          "or_eq",     "private",    "protected", "public",   "register",     "reinterpret_cast",
    "requires",    "return",    "short",      "signed",    "sizeof",   "static",       "static_assert",
    "static_cast", "struct",    "switch",     "template",  "this",     "thread_local", "throw",
    "true",        "try",       "typedef",    "typeid",    "typename", "union",        "unsigned",
    "using",       "virtual",   "void",       "volatile",  "wchar_t",  "while",        "xor",
    "xor_eq",
};

bool IsKeyword(std::string_view name) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
}

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string Identifier(std::string_view text) {
  std::string name;
  for (char c : text) name += IsNameByte(c) ? c : '_';
  // "10-max" becomes Key_10_max, and empty text becomes Key_.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name.insert(0, "Key_");
  if (IsKeyword(name)) name += '_';
  return name;
}

bool IsQualifiedName(std::string_view text) {
  for (;;) {
    // For the last part end is npos, and substr then takes all that is left. Text that is empty,
    // or that starts or ends with "::", yields an empty part and is refused.
    std::size_t end = text.find("::");
    std::string_view part = text.substr(0, end);
    if (part.empty() || (part[0] >= '0' && part[0] <= '9') || IsKeyword(part) ||
        !std::all_of(part.begin(), part.end(), IsNameByte))
      return false;
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 2);
  }
}

std::string StringLiteral(std::string_view text) {
  std::string literal = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      literal += c;
    } else {
      // Always three digits, the most an octal escape can take: byte 1 before the character 2
      // gives \0012, which still reads back as two characters.
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      literal += octal;
    }
  }
  return literal + "\"";
}

std::string DoubleLiteral(double value) {
  if (!std::isfinite(value)) {
    char bits[40];
    std::snprintf(bits, sizeof bits, "0x%016llXull",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return std::string("std::bit_cast<double>(") + bits + ")";
  }
  char digits[32];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  std::string literal(digits, error == std::errc() ? end : digits);
  // to_chars gives the shortest digits that read back exactly. 3.0 comes out as "3", which would
  // be an int literal, while "1e+20" is a double already.
  if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
  return literal;
}

std::string CommentText(std::string_view text) {
  std::string comment;
  for (char c : text) comment += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  while (!comment.empty() && comment.back() == ' ') comment.pop_back();
  // Trailing blanks are gone by now, since a compiler may also join lines at a backslash that only
  // blanks follow.
  if (!comment.empty() && comment.back() == '\\') comment += " (backslash)";
  return comment;
}

}  // namespace zel::schema
