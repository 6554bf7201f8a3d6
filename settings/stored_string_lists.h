// String lists that the controller reads out of the repository and hands to its callers.
// - A list is an array from ZELNewArray of n pointers, each to a ZELUnicodeString from its
//   class-level operator new, or null where that string could not be allocated. The caller
//   deletes each non-null entry, then the array with delete[].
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

// Frees the n entries of a list and the list itself; null entries and a null list are allowed.
void DeleteStringList(ZELUnicodeString** list, int n) noexcept;

}  // namespace zel::settings
