// The global allocation functions of this test program, which the libraries it loads use too:
// every allocation of the standard library's containers asks the test build's allocation seam
// (test_seam_points.h) first, so that one arming of zel::testing::FailAllocation makes the nth
// allocation fail, wherever it is made and whatever makes it.
#include <cstdlib>
#include <new>

#include "test_seam_points.h"

namespace {

// Returns null on failure instead of throwing, so that the throwing and the nothrow operators can
// share it. The seam is asked before malloc, so a refused request takes no memory.
void* Allocate(std::size_t size) noexcept {
  if (zel::seams::AllocationFails()) return nullptr;
  // malloc(0) may return null, which OrThrow would take for a lack of memory, so an empty request
  // asks for one byte.
  return std::malloc(size ? size : 1);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (zel::seams::AllocationFails()) return nullptr;
  void* memory = nullptr;
  std::size_t a = static_cast<std::size_t>(alignment);
  // posix_memalign wants an alignment of at least a pointer's size, so with 8-byte pointers a
  // request for 4 becomes 8. Its status decides, not the pointer.
  return posix_memalign(&memory, a < sizeof(void*) ? sizeof(void*) : a, size ? size : 1) == 0 ? memory : nullptr;
}

// Turns the null of either allocator into the std::bad_alloc that the throwing forms of operator
// new must raise.
void* OrThrow(void* memory) {
  if (!memory) throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new[](std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return OrThrow(AllocateAligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return OrThrow(AllocateAligned(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, a);
}

// Memory from malloc and from posix_memalign is both released with free, so every form of delete
// does the same and ignores size and alignment. A null pointer is accepted, and the seam is not
// asked.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
