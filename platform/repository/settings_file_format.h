// The settings file format, in one place: parsing text into entries and writing entries as text.
//   # zel-settings 1
//   KEY = TYPE VALUE... [locked]
// KEY: 1-128 of letters, digits, '_', '-', '.'. TYPE: int, short, double, string. Integers in
// decimal (a leading zero is no octal) or hexadecimal after 0x; doubles in C syntax, written in
// the shortest form that reads back to the same bits (inf, -inf, nan, nan(0x...) for other NaN
// payloads). Strings in double quotes with \\ \" \n \t \r \xHH;
// bytes that are not valid UTF-8, and control bytes, are written as \xHH. Blank lines and
// lines starting with '#' are ignored; a byte-order mark, CR LF line ends, trailing blanks and
// a missing final newline are accepted. No I/O here: the repository reads and writes files.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZELSettingText.h"
#include "settings_value.h"

namespace zel::settings {

// As the public interface states them (ZELSettingText.h), for the reader and the writer.
inline constexpr std::string_view kFileHeader = ZELSettingText::kFileHeader;
inline constexpr std::size_t kMaxKeyLength = static_cast<std::size_t>(ZELSettingText::kMaxKeyLength);
// The longest line a settings file holds, its newline included: the reader skips a longer one, so
// a value whose line would be longer is never written (it could not be read back).
inline constexpr std::size_t kMaxLineBytes = static_cast<std::size_t>(ZELSettingText::kMaxLineBytes);

bool IsValidKey(std::string_view key) noexcept;

// "locked" is allowed in admin files only. Declaration files (settings_schema.h) are read by the
// same rules and never lock anything.
enum class FileKind { User, Admin, Declaration };

class ParseVisitor {
 public:
  virtual ~ParseVisitor() = default;
  // A good line. key points into the parsed text.
  virtual void Entry(std::string_view key, Value&& value, bool locked, int line) = 0;
  // A line that does not parse, with the reason ("unterminated string").
  virtual void BadLine(int line, std::string reason) = 0;
  // Where the lists of the values given to Entry are allocated: an arena that outlives every
  // place the visitor moves them to, or null for lists of their own.
  virtual ValueArena* Arena() noexcept { return nullptr; }
};

// Lines are counted from firstLine: a file may be parsed in pieces of whole lines, each starting
// where the one before ended (a byte-order mark is looked for at line 1 only). Returns the number
// of the text's last line (firstLine - 1 for empty text). Throws std::bad_alloc only when memory
// runs out.
int ParseSettingsText(std::string_view text, FileKind kind, ParseVisitor& visitor, int firstLine = 1);
// The same, with every line read by the general line parser: ParseSettingsText reads lines in the
// form this library writes them on a faster path, and must give exactly what this gives.
void ParseSettingsTextWithoutFastPath(std::string_view text, FileKind kind, ParseVisitor& visitor);

// Appends "KEY = TYPE VALUE...[ locked]\n".
void AppendEntryLine(std::string& out, std::string_view key, const Value& value, bool locked = false);
// Appends the lines of many entries at once, in their order: faster than one AppendEntryLine
// per entry for a whole file.
using EntryRef = std::pair<std::string_view, const Value*>;
void AppendEntryLines(std::string& out, const std::vector<EntryRef>& entries);
// Appends "TYPE VALUE..." as it stands after the '=' of a line.
void AppendValueText(std::string& out, const Value& value);
// Appends one string as a value text writes it: in double quotes, with the escapes.
void AppendQuoted(std::string& out, std::string_view text);
// The length of the line AppendEntryLine appends, its newline included, counted by the same rules
// without writing it.
std::size_t EntryLineLength(std::string_view key, const Value& value, bool locked = false) noexcept;
// Whether that line is at most kMaxLineBytes long. Values sure to fit or sure not to (every single
// number, most lists) cost a few additions; only the others are measured.
bool EntryLineFits(std::string_view key, const Value& value, bool locked = false) noexcept;
// A key or other text for a message: printable, with control bytes escaped.
std::string Printable(std::string_view text);

}  // namespace zel::settings
