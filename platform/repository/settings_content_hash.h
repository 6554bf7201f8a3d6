// A hash of a file's bytes, to tell whether the file changed since this process read or wrote
// it. It is only compared in memory, never stored, so it may change freely. The bytes may come
// in pieces of any size: the result is that of the whole.
#pragma once

#include <cstdint>
#include <string_view>

namespace zel::settings {

class ContentHasher {
 public:
  ContentHasher() noexcept;
  void Add(std::string_view bytes) noexcept;
  std::uint64_t Finish() const noexcept;

 private:
  static constexpr std::size_t kLanes = 16;
  static constexpr std::size_t kBlock = 8 * kLanes;
  void Block(const char* p) noexcept;
  std::uint64_t lanes_[kLanes];
  char partial_[kBlock];
  std::size_t partialSize_ = 0;
  std::uint64_t total_ = 0;
};

std::uint64_t ContentHash(std::string_view bytes) noexcept;

}  // namespace zel::settings
