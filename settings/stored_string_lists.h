// Lists of any length that the controller reads out of the repository for its callers: a size
// key beside a list key, handed out as an array from zel::seams::NewArray of pointers to strings from
// ZELUnicodeString's class-level operator new (null where one could not be allocated); the
// caller deletes each non-null entry, then the array (DeleteList in settings_access.h).
// - Bound: a stored size is plain data in a user-editable file, so a damaged one (say
//   2,000,000,000) must not make a getter exhaust memory or stall. A list read from the
//   repository holds at most kMaxStoredListEntries entries; a larger size, stored or assumed by
//   the caller, reads as exactly that many (the stored entries first, the rest empty). A size
//   below zero reads as an empty list.
#pragma once

class ZELUnicodeString;

namespace zel::settings {

inline constexpr int kMaxStoredListEntries = 100000;

// The number of entries a getter allocates for a size: 0 below zero, at most the bound.
int BoundedListLength(int size) noexcept;

// An array of n (> 0) null entries; null when it cannot be allocated.
ZELUnicodeString** NewStringArray(int n) noexcept;

}  // namespace zel::settings
