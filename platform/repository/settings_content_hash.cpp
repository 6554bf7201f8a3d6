#include "settings_content_hash.h"

#include <cstring>

#include "settings_store.h"

namespace zel::settings {

// Sixteen independent lanes of 8 bytes: each lane's multiplication waits for that lane's last one,
// so with this many in flight the multiplier, not their latency, sets the pace. Each lane is a
// chain of bijections, so reordered words or lanes change the result.
ContentHasher::ContentHasher() noexcept {
  for (std::size_t lane = 0; lane < kLanes; ++lane) lanes_[lane] = (lane + 1) * 0x9E3779B97F4A7C15ull;
}

inline void ContentHasher::Block(const char* p) noexcept {
  for (std::size_t lane = 0; lane < kLanes; ++lane)
    lanes_[lane] = detail::Mix(lanes_[lane], detail::Load8(p + 8 * lane));
}

void ContentHasher::Add(std::string_view bytes) noexcept {
  total_ += bytes.size();
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  if (partialSize_ > 0) {
    std::size_t take = std::min(n, kBlock - partialSize_);
    std::memcpy(partial_ + partialSize_, p, take);
    partialSize_ += take;
    p += take;
    n -= take;
    if (partialSize_ < kBlock) return;
    Block(partial_);
    partialSize_ = 0;
  }
  for (; n >= kBlock; p += kBlock, n -= kBlock) Block(p);
  std::memcpy(partial_, p, n);
  partialSize_ = n;
}

std::uint64_t ContentHasher::Finish() const noexcept {
  std::uint64_t h = HashKey(std::string_view(partial_, partialSize_)) ^ total_;
  for (std::uint64_t lane : lanes_) h = detail::Mix(h, lane);
  return h;
}

std::uint64_t ContentHash(std::string_view bytes) noexcept {
  ContentHasher hasher;
  hasher.Add(bytes);
  return hasher.Finish();
}

}  // namespace zel::settings
