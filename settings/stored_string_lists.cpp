/*
 * Clamps list sizes to 0..kMaxStoredListEntries and allocates pointer arrays whose entries all
 * start null.
 */
#include "stored_string_lists.h"

#include "test_seam_points.h"

namespace zel::settings {

int BoundedListLength(int size) noexcept {
  if (size < 0) return 0;
  return size > kMaxStoredListEntries ? kMaxStoredListEntries : size;
}

ZELUnicodeString** NewStringArray(int n) noexcept {
  ZELUnicodeString** list = zel::seams::NewArray<ZELUnicodeString*>(static_cast<std::size_t>(n));
  // Entries never filled stay null, which the caller's cleanup skips.
  if (list)
    for (int i = 0; i < n; ++i) list[i] = nullptr;
  return list;
}

}  // namespace zel::settings
