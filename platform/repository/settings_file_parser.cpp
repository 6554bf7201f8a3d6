// The general parser of the settings file format: every form a line may take, and for a bad line
// the reason. Lines in the form this library writes take the fast path first.
#include <charconv>
#include <climits>
#include <cstring>
#include <limits>

#include "settings_file_format.h"
#include "settings_file_format_parts.h"

namespace zel::settings {

using format::IsBlank;
using format::IsKeyChar;
using format::NumberRead;
using format::ParseDouble;
using format::ParseWrittenLine;
using format::Scratch;
using format::ValueFrom;

namespace {

// Gives -1 for anything but a hexadecimal digit; ParseString takes a negative result as a bad
// escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only a is folded to lower case, so b must already be lower case: "NaN(" equals "nan(", but with
// the arguments swapped it would not.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// An optional sign, then decimal digits or 0x and hexadecimal digits. A leading zero is no
// octal: people write 010 for ten, and "08" must not be refused.
NumberRead ParseInteger(std::string_view token, std::int64_t& out) {
  bool negative = false;
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  int base = 10;
  // At least one digit must follow the prefix. A bare "0x" stays in base 10, where the scan reads
  // the 0, stops at the x and the token is refused.
  if (token.size() - i > 2 && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches an empty token and a lone sign.
  if (i >= token.size()) return NumberRead::NotANumber;
  std::uint64_t magnitude = 0;
  // An unsigned target makes from_chars refuse a sign, so "+-5" is no number.
  auto [end, error] = std::from_chars(token.data() + i, token.data() + token.size(), magnitude, base);
  // The end is compared before the error because from_chars passes over all the digits even on
  // overflow: twenty nines are out of range, but twenty nines and an "x" are not a number.
  if (end != token.data() + token.size()) return NumberRead::NotANumber;
  if (error == std::errc::result_out_of_range) return NumberRead::OutOfRange;
  if (error != std::errc()) return NumberRead::NotANumber;
  if (negative) {
    // The negative side reaches one further: 9223372036854775808 is accepted after a minus and
    // refused without one.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return NumberRead::OutOfRange;
    // Subtracted while still unsigned, where wrapping is defined; negating a signed value would
    // overflow for the smallest integer.
    out = static_cast<std::int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return NumberRead::OutOfRange;
    out = static_cast<std::int64_t>(magnitude);
  }
  return NumberRead::Ok;
}

}  // namespace

namespace format {

// A double in C syntax; beyond what a double holds (1e400) is out of range.
NumberRead ParseDouble(std::string_view token, double& out) {
  bool negative = false;
  std::string_view body = token;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // The sign is taken off above because from_chars accepts no plus. It does accept a minus, so a
  // second sign is refused here, or "+-1" would pass.
  if (body.empty() || body[0] == '+' || body[0] == '-') return NumberRead::NotANumber;
  double magnitude = 0;
  std::from_chars_result read{};
  if (body.size() > 4 && EqualsNoCase(body.substr(0, 4), "nan(")) {
    // nan(0xPAYLOAD): the exact bits of a NaN other than the default quiet one.
    std::string_view inside = body.substr(4);
    // The shortest valid rest is four characters, as in "0x1)".
    if (inside.size() < 4 || inside.back() != ')' || inside[0] != '0' || (inside[1] != 'x' && inside[1] != 'X'))
      return NumberRead::NotANumber;
    std::uint64_t payload = 0;
    auto [end, error] = std::from_chars(inside.data() + 2, inside.data() + inside.size() - 1, payload, 16);
    if (error != std::errc() || end != inside.data() + inside.size() - 1) return NumberRead::NotANumber;
    // A zero payload would give the bits of an infinity, and one wider than 52 bits would spill
    // into the exponent and sign.
    if (payload == 0 || payload > 0x000FFFFFFFFFFFFFull) return NumberRead::NotANumber;
    // All exponent bits set, with the payload below them: 0x8000000000001 gives
    // 0x7FF8000000000001. The sign is applied at the end, as for other numbers.
    std::uint64_t bits = 0x7FF0000000000000ull | payload;
    std::memcpy(&magnitude, &bits, 8);
    // Marks the whole body as read, so that the checks shared by the three branches pass.
    read = {body.data() + body.size(), std::errc()};
  } else if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    // The hex format of from_chars knows no 0x prefix, so it is stepped over: "0x1.8p1" is read
    // from "1.8p1" and gives 3.
    read = std::from_chars(body.data() + 2, body.data() + body.size(), magnitude, std::chars_format::hex);
  } else {
    read = std::from_chars(body.data(), body.data() + body.size(), magnitude);
  }
  if (read.ptr != body.data() + body.size()) return NumberRead::NotANumber;
  if (read.ec == std::errc::result_out_of_range) return NumberRead::OutOfRange;
  if (read.ec != std::errc()) return NumberRead::NotANumber;
  // Negating the result, not subtracting it from zero, keeps the sign of "-0".
  out = negative ? -magnitude : magnitude;
  return NumberRead::Ok;
}

}  // namespace format

namespace {

// Parses one line: key, '=', type word, values, then perhaps 'locked'. The cursor pos_ only moves
// forward, and values gather in the borrowed scratch until the whole line has proved good. An
// object serves for one Parse call, as nothing resets the cursor.
class LineParser {
 public:
  LineParser(std::string_view line, FileKind kind, Scratch& scratch) : line_(line), kind_(kind), scratch_(scratch) {}

  // Empty reason on success.
  std::string Parse(std::string_view& key, Value& value, bool& locked) {
    // The key is scanned twice: over key characters, then on to the next blank or '='. A bad
    // character in the middle thus yields a message that names the whole word and not just its
    // start.
    std::size_t keyEnd = pos_;
    while (keyEnd < line_.size() && IsKeyChar(static_cast<unsigned char>(line_[keyEnd]))) ++keyEnd;
    bool keyChars = keyEnd == line_.size() || IsBlank(line_[keyEnd]) || line_[keyEnd] == '=';
    while (keyEnd < line_.size() && !IsBlank(line_[keyEnd]) && line_[keyEnd] != '=') ++keyEnd;
    key = line_.substr(pos_, keyEnd - pos_);
    pos_ = keyEnd;
    bool validKey = keyChars && !key.empty() && key.size() <= kMaxKeyLength;
    SkipBlanks();
    // Tested before validKey, which is false for an empty key too and would give the less helpful
    // message.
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
    // The scratch is shared by the lines of a text, so the last line's values must go first.
    // scratch_.strings is not emptied: its slots are reused, and escaped counts those this line
    // has taken.
    scratch_.integers.clear();
    scratch_.doubles.clear();
    scratch_.views.clear();
    std::size_t escaped = 0;
    for (;;) {
      SkipBlanks();
      // A line may end right after its type: "key = int" is accepted with no values.
      if (pos_ >= line_.size()) break;
      // Strings are handled before NextToken, which would cut them at the first blank inside the
      // quotes. A quoted "locked" is therefore a value, and the bare word is the mark.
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
        // The token is read as 64 bits and then held to the type's range, hexadecimal included:
        // 0xFFFF for a short is 65535 and out of range, not -1.
        if (read == NumberRead::Ok && (v < low || v > high)) read = NumberRead::OutOfRange;
        if (read == NumberRead::Ok) scratch_.integers.push_back(v);
      }
      if (read == NumberRead::NotANumber) return "bad number '" + Printable(token) + "'";
      if (read == NumberRead::OutOfRange)
        return "value out of range for " + std::string(TypeName(type)) + ": " + Printable(token);
    }
    // Checked once the line has been read to its end, so a bad value is reported before a
    // misplaced 'locked'.
    if (locked && kind_ == FileKind::User) return "'locked' is only allowed in admin files";
    if (locked && kind_ == FileKind::Declaration) return "'locked' has no place in a declaration file";
    // The views of a string value point into line_ or scratch_.strings, so neither may change
    // before this call.
    value = ValueFrom(type, scratch_);
    return {};
  }

 private:
  // Case-sensitive. May set type even when it returns false, so type counts only after true.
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

  // Ends only at a blank, so "1,2" is one token. Empty at the end of the line.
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
    // No escape before the closing quote: the string is a view straight into the line, with no
    // copy.
    if (plainEnd < line_.size() && line_[plainEnd] == '"') {
      scratch_.views.push_back(line_.substr(start, plainEnd - start));
      pos_ = plainEnd + 1;
      return {};
    }
    // Each string with escapes takes a slot of its own, as an earlier view of this line may still
    // point into the previous one. Slots left by earlier lines are used before a new one is added.
    if (escaped == scratch_.strings.size()) scratch_.strings.emplace_back();
    std::string& text = scratch_.strings[escaped++];
    text.assign(line_.data() + start, plainEnd - start);
    pos_ = plainEnd;
    while (pos_ < line_.size()) {
      char c = line_[pos_];
      if (c == '"') {
        ++pos_;
        // The view is taken only once the text is complete, since appending may move its
        // characters.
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
          // The line may end inside the escape, so each digit's position is checked before it is
          // read.
          int high = pos_ + 2 < line_.size() ? HexDigit(line_[pos_ + 2]) : -1;
          int low = pos_ + 3 < line_.size() ? HexDigit(line_[pos_ + 3]) : -1;
          if (high < 0 || low < 0) return "bad escape '\\x' (two hex digits expected)";
          if (high == 0 && low == 0) return "bad escape '\\x00' (strings cannot hold a NUL byte)";
          // "\x41" gives 4 * 16 + 1 = 65, the letter A.
          text += static_cast<char>(high * 16 + low);
          // Steps over the backslash, the x and both digits; continue skips the two-character step
          // below.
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
  // The next character to read, at most line_.size().
  std::size_t pos_ = 0;
};

}  // namespace

// Applies the same rules as LineParser::Parse does to a key; a change to one must be made in the
// other.
bool IsValidKey(std::string_view key) noexcept {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  for (char c : key)
    if (!IsKeyChar(static_cast<unsigned char>(c))) return false;
  return true;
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
  // The carriage return of a CRLF line end goes before the blanks, so that blanks in front of it
  // are trimmed too.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  // Nothing is reported for an empty line or a comment. For a last line without a newline, end + 1
  // lies one past the text's size, which still ends the callers' loops.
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
  scratch.arena = visitor.Arena();
  // Every line that starts before the last newline ends with one, which bounds the scans of
  // WrittenLineParser; the final line without a newline goes to the general parser.
  std::size_t lastNewline = text.rfind('\n');
  // For "a\nbc" this is 2: the first line may take the fast path, while "bc" starts at 2 and may
  // not.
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
      // Null means the line is not in the written form; the general parser then reads it again
      // from the same start.
      if (const char* next = ParseWrittenLine(begin + start, begin + text.size(), scratch, key, value)) {
        // Entries from the fast path are reported as not locked and without a look at kind, so
        // ParseWrittenLine must decline a line that carries 'locked'.
        visitor.Entry(key, std::move(value), false, lineNumber);
        start = static_cast<std::size_t>(next - begin);
        continue;
      }
    }
    start = ParseAnyLine(text, start, lineNumber, kind, scratch, visitor);
  }
  return lineNumber;
}

// Sends every line through ParseAnyLine, blank ones too, and takes the text as a whole file:
// numbering starts at 1 and a byte order mark is dropped.
void ParseSettingsTextWithoutFastPath(std::string_view text, FileKind kind, ParseVisitor& visitor) {
  text = WithoutByteOrderMark(text);
  Scratch scratch;
  scratch.arena = visitor.Arena();
  int lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    if (lineNumber < INT_MAX) ++lineNumber;
    start = ParseAnyLine(text, start, lineNumber, kind, scratch, visitor);
  }
}

}  // namespace zel::settings
