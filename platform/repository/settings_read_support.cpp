#include "settings_read_support.h"

#include <algorithm>
#include <cstring>

namespace zel::settings {

// Sixteen bytes at a time, in byte counters summed before they can overflow.
std::size_t EntryLinesIn(std::string_view text) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  const char* p = text.data();
  std::size_t n = text.size();
  std::size_t lines = n > 0 && static_cast<unsigned char>(p[0]) > '#';
  Bytes newline = {}, comment = {};
  newline += '\n';
  comment += '#';
  std::size_t i = 0;
  while (i + 17 <= n) {
    Bytes counts = {};
    std::size_t blockEnd = std::min(n, i + 16 * 255);
    for (; i + 17 <= blockEnd; i += 16) {
      Bytes here, next;
      std::memcpy(&here, p + i, 16);
      std::memcpy(&next, p + i + 1, 16);
      counts -= reinterpret_cast<Bytes>((here == newline) & (next > comment));  // all ones where both hold
    }
    for (int lane = 0; lane < 16; ++lane) lines += counts[lane];
  }
  for (; i + 1 < n; ++i) lines += p[i] == '\n' && static_cast<unsigned char>(p[i + 1]) > '#';
  return lines;
}

}  // namespace zel::settings
