/*
 * Lays out a table in two passes over the stored rows: the first finds the widest cell of each
 * column, the second pads to it and writes. Rows may differ in length, and an empty row gives an
 * empty line.
 */
#include "text_table.h"

#include <algorithm>

namespace zelsettings {

namespace {

// Characters of UTF-8 text: every byte but the continuation bytes of a character.
std::size_t Width(const std::string& text) {
  // For "é", bytes C3 A9, C3 & C0 is C0 and counts, A9 & C0 is 80 and does not: width 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void TextTable::Print(std::ostream& out) const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  for (const auto& row : rows_) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // widths[i] is at least this cell's width, so the unsigned difference cannot wrap. A cell of
      // 3 in a column of 5 gets 4 blanks.
      if (i + 1 < row.size()) line.append(widths[i] - Width(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

}  // namespace zelsettings
