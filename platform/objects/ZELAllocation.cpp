/*
 * Allocates through malloc, behind a test hook that can force a null result.
 */
#include "ZELAllocation.h"

#include <cstdlib>

#include "test_seam_points.h"

void* ZELAllocate(std::size_t size) noexcept {
  if (zel::seams::AllocationFails()) return nullptr;
  return std::malloc(size ? size : 1);
}

void ZELFree(void* memory) noexcept { std::free(memory); }
