// Allocation of the objects and arrays that the platform and its libraries hand to callers, and
// of the storage of the platform's strings and int lists. Every such allocation yields null on
// failure instead of throwing.
#pragma once

#include <cstddef>
#include <new>

#include "ZELSystemExport.h"

// Raw memory for a single object; null on failure. Release with ZELFree.
ZEL_SYSTEM_API void* ZELAllocate(std::size_t size) noexcept;
ZEL_SYSTEM_API void ZELFree(void* memory) noexcept;

// An array of n default-initialised T, released by the caller with delete[]; null on failure.
template <class T>
T* ZELNewArray(std::size_t n) noexcept {
  return new (std::nothrow) T[n];
}
