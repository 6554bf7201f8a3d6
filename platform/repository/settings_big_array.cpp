#include "settings_big_array.h"

#include <sys/mman.h>

#include <cstdint>

namespace zel::settings {
namespace {

std::size_t MappedBytes(std::size_t bytes) noexcept {
  const std::size_t page = 4096;
  return (bytes + page - 1) & ~(page - 1);
}

}  // namespace

void* AllocateBigArray(std::size_t bytes) {
  if (bytes < kBigArrayBytes) return ::operator new(bytes);
  const std::size_t mapped = MappedBytes(bytes);
  if (mapped < bytes || mapped + kHugePageBytes < mapped) throw std::bad_alloc();
  // Mapped with room to spare, then cut to an aligned start: the kernel only makes huge pages of
  // aligned ranges.
  void* raw = mmap(nullptr, mapped + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + mapped + kHugePageBytes;
  if (end > aligned + mapped) munmap(reinterpret_cast<void*>(aligned + mapped), end - (aligned + mapped));
  auto* block = reinterpret_cast<void*>(aligned);
  // A hint only: without it the mapping is an ordinary one.
  (void)madvise(block, mapped & ~(kHugePageBytes - 1), MADV_HUGEPAGE);
  return block;
}

void FreeBigArray(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kBigArrayBytes) {
    ::operator delete(block);
    return;
  }
  munmap(block, MappedBytes(bytes));
}

}  // namespace zel::settings
