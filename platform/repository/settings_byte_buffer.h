// A growable run of bytes whose new bytes are left unset when it grows: whoever sizes it fills
// them at once (a read, a key's bytes), and setting them first would cost a pass for nothing.
// Reserve grows it to exactly the capacity asked; Append grows it geometrically. Growing throws
// std::bad_alloc when memory runs out, with the bytes as they were. Not synchronised.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace zel::io {

class ByteBuffer {
 public:
  char* data() noexcept { return bytes_.get(); }
  const char* data() const noexcept { return bytes_.get(); }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view View() const noexcept { return {bytes_.get(), size_}; }
  operator std::string_view() const noexcept { return View(); }  // NOLINT: read as text wherever text is
  void Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);  // NOLINT: see bytes_
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  // Keeps the first bytes up to size; any new ones are unset.
  void Resize(std::size_t size) {
    Reserve(size);
    size_ = size;
  }
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (size_ + bytes.size() > capacity_) Reserve(std::max(size_ + bytes.size(), 2 * capacity_));
    std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void Clear() noexcept { size_ = 0; }
  void Swap(ByteBuffer& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::unique_ptr<char[]> bytes_;  // NOLINT: a buffer of unset bytes, which no container gives
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace zel::io
