// Memory for the store's few big arrays that a load fills wholly or nearly (the records, the key
// index's slots), as an allocator for std::vector.
// - Below kBigArrayBytes: the allocation functions, like any other container (no system call of
//   its own, and a program's own operator new reaches it).
// - From that size: an anonymous mapping of its own, its start 2 MiB-aligned and advised for
//   transparent huge pages, so that filling it takes one fault per 2 MiB instead of one per page.
//   Only the mapping's whole 2 MiB ranges can become huge pages: its tail stays in small pages,
//   and a range nobody touches costs nothing, so an array's spare room is never made resident
//   beyond the last 2 MiB range it reaches into.
// - The last few big blocks freed (32 MiB at most) are kept for an allocation of exactly their
//   size, which gets one back with no system call and no fault: a file loaded again makes arrays
//   of the same sizes. The blocks given back hold what they held: the containers write every
//   element they use.
// - The advice is a hint: where huge pages are off or the advice fails, the mapping works as any
//   other. Running out of memory throws std::bad_alloc either way.
// Which way a block went is told by its size alone: free a block with the size it was made with.
#pragma once

#include <cstddef>
#include <new>

namespace zel::settings {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t kBigArrayBytes = kHugePageBytes;

// bytes > 0. Throws std::bad_alloc.
void* AllocateBigArray(std::size_t bytes);
void FreeBigArray(void* block, std::size_t bytes) noexcept;

template <class T>
struct BigArrayAllocator {
  using value_type = T;
  BigArrayAllocator() noexcept = default;
  template <class U>
  BigArrayAllocator(const BigArrayAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateBigArray(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { FreeBigArray(block, n * sizeof(T)); }
  template <class U>
  bool operator==(const BigArrayAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zel::settings
