#include "settings_big_array.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>

namespace zel::settings {
namespace {

std::size_t MappedBytes(std::size_t bytes) noexcept {
  const std::size_t page = 4096;
  return (bytes + page - 1) & ~(page - 1);
}

// The last few big blocks freed, kept for an allocation of exactly their size: a program that
// opens the same large file again and again (a reload) gets its arrays back without a system
// call or a fault, as the allocation functions give back their heap's memory. Its lock is only
// ever tried, never waited for: a thread that finds it taken maps or unmaps as without the blocks,
// and a child forked while another thread held it goes on without them instead of waiting forever.
class FreedBlocks {
 public:
  void* Take(std::size_t mapped) noexcept {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return nullptr;
    for (Kept& kept : kept_)
      if (kept.block && kept.mapped == mapped) {
        void* block = kept.block;
        kept = Kept{};
        total_ -= mapped;
        return block;
      }
    return nullptr;
  }
  // False when the block is not kept (larger than all that is kept, or the lock is taken): the
  // caller unmaps it. Room is made by unmapping the blocks kept longest.
  bool Keep(void* block, std::size_t mapped) noexcept {
    if (mapped > kMostKept) return false;
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    Kept* slot = nullptr;
    for (;;) {
      Kept* oldest = nullptr;
      slot = nullptr;
      for (Kept& kept : kept_) {
        if (!kept.block)
          slot = &kept;
        else if (!oldest || kept.order < oldest->order)
          oldest = &kept;
      }
      if (slot && total_ + mapped <= kMostKept) break;
      munmap(oldest->block, oldest->mapped);
      total_ -= oldest->mapped;
      *oldest = Kept{};
    }
    *slot = Kept{block, mapped, ++order_};
    total_ += mapped;
    return true;
  }

 private:
  static constexpr std::size_t kMostKept = std::size_t{32} << 20;
  struct Kept {
    void* block = nullptr;
    std::size_t mapped = 0;
    std::uint64_t order = 0;  // when it was kept
  };
  std::mutex mutex_;
  Kept kept_[4];
  std::size_t total_ = 0;
  std::uint64_t order_ = 0;
};

// Never destroyed: blocks may be freed by destructors that run as the program ends.
FreedBlocks& Freed() noexcept {
  alignas(FreedBlocks) static unsigned char room[sizeof(FreedBlocks)];
  static FreedBlocks* freed = ::new (room) FreedBlocks;
  return *freed;
}

}  // namespace

void* AllocateBigArray(std::size_t bytes) {
  if (bytes < kBigArrayBytes) return ::operator new(bytes);
  const std::size_t mapped = MappedBytes(bytes);
  if (mapped < bytes || mapped + kHugePageBytes < mapped) throw std::bad_alloc();
  if (void* block = Freed().Take(mapped)) return block;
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
  const std::size_t mapped = MappedBytes(bytes);
  if (!Freed().Keep(block, mapped)) munmap(block, mapped);
}

}  // namespace zel::settings
