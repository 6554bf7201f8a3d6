// A hash of a file's bytes, to tell whether the file changed since this process read or wrote
// it. It is only compared in memory, never stored, so it may change freely. The bytes may come
// in pieces of any size: the result is that of the whole. The stripes are taken with the widest
// vector unit the processor has (as the C library found it at start-up), or without one:
// every way gives the same result. Reordered, swapped, inserted and removed bytes or words change it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::settings {

class ContentHasher {
 public:
  // How the stripes are taken: Best picks the widest one the processor has.
  enum class Kernel { Best, Plain, Sse2, Avx2 };
  static bool Available(Kernel kernel) noexcept;

  explicit ContentHasher(Kernel kernel = Kernel::Best) noexcept;
  void Add(std::string_view bytes) noexcept;
  std::uint64_t Finish() const noexcept;

  static constexpr std::size_t kLanes = 8;
  static constexpr std::size_t kStripe = 8 * kLanes;  // bytes taken in one step
  static constexpr std::size_t kBlockStripes = 16;    // stripes between two scrambles of the lanes
  // Takes count stripes from p into lanes; stripe: the place in the block of the first, moved on.
  using Stripes = void (*)(std::uint64_t* lanes, const char* p, std::size_t count, std::size_t& stripe) noexcept;

 private:
  Stripes stripes_;
  alignas(32) std::uint64_t lanes_[kLanes];
  char partial_[kStripe];
  std::size_t partialSize_ = 0;
  std::size_t stripe_ = 0;
  std::uint64_t total_ = 0;
};

std::uint64_t ContentHash(std::string_view bytes) noexcept;

}  // namespace zel::settings
