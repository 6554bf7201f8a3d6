// The bytes of a key index's keys, one after another in one block, each after a byte of its
// length: a key is copied in without a call (keys are short), and only the bytes written are
// ever touched. Not synchronised.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "settings_short_copy.h"

namespace zel::settings {

class KeyBytes {
 public:
  const char* data() const noexcept { return block_.get(); }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  // Room for bytes in all. Throws std::bad_alloc when memory runs out, with the bytes as they were.
  void reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    std::unique_ptr<char[]> grown(new char[bytes]);
    if (size_) std::memcpy(grown.get(), block_.get(), size_);
    block_ = std::move(grown);
    capacity_ = bytes;
  }
  // Appends a byte of text's length (at most 255), then text, for which there is room
  // (capacity() - size() > text.size()).
  void AppendWithLength(std::string_view text) noexcept {
    block_[size_] = static_cast<char>(static_cast<unsigned char>(text.size()));
    CopyShort(block_.get() + size_ + 1, text.data(), text.size());
    size_ += text.size() + 1;
  }

 private:
  std::unique_ptr<char[]> block_;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace zel::settings
