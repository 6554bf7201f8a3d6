// What the readers of settings files (the loader and the user file's merge) share: how they
// number lines, how they word the problems of a line that is not a bad line of the format
// itself, and how much room a piece of text can need.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings_file_reader.h"

namespace zel::settings {

// The number of the line after line; numbers stop at the largest int.
inline int AfterLine(int line) { return line < INT_MAX ? line + 1 : INT_MAX; }

inline std::string DuplicateReason(std::string_view key, std::uint32_t first) {
  return "duplicate key '" + std::string(key) + "' (first at line " + std::to_string(first) + ")";
}

inline std::string LongLineReason() {
  return "a line longer than " + std::to_string(io::FileReader::kMaxLine >> 20) + " MiB, skipped";
}

// Feeds the pieces of the file a reader has open to a parser, in order, numbering lines:
// parse(piece, firstLine) parses one and returns the number of its last line; skipped(line,
// comment) hears of each line the reader skipped (too long to hold).
template <class Parse, class Skipped>
void ParsePieces(io::FileReader& reader, Parse&& parse, Skipped&& skipped) {
  std::string_view piece;
  int line = 1;
  while (reader.Next(piece)) {
    if (reader.SkippedLine()) {
      skipped(line, reader.SkippedComment());
      line = AfterLine(line);
    } else {
      line = AfterLine(parse(piece, line));
    }
  }
}

// How many entries text can hold at most: lines that start with a byte that may begin a key.
// Blank lines and comments do not count, so that room is made for keys, not for lines.
std::size_t EntryLinesIn(std::string_view text);

// The entries to make room for, at its first piece, in a file of fileSize bytes whose first piece
// of pieceBytes holds pieceEntries (EntryLinesIn): the piece's own, and the rest's reckoned at the
// piece's rate with a margin of 1/64, so that the store grows once and touches its pages once. A
// first piece unlike the rest (a few keys before a long tail of comments, or lines that only look
// like entries) counts the rest as at most 127 times its own entries and one per 32 bytes.
inline std::size_t EntriesToExpect(std::size_t pieceEntries, std::size_t pieceBytes, std::size_t fileSize) {
  if (pieceBytes == 0 || fileSize <= pieceBytes) return pieceEntries;
  double rest = (static_cast<double>(fileSize) / static_cast<double>(pieceBytes) - 1) * (1.0 + 1.0 / 64);
  return pieceEntries + std::min({static_cast<std::size_t>(static_cast<double>(pieceEntries) * rest),
                                  pieceEntries * 127, (fileSize - pieceBytes) / 32});
}

}  // namespace zel::settings
