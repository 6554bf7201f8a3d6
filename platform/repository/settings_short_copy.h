// Copying the short runs of bytes that keys and list strings are, without a call.
#pragma once

#include <cstddef>
#include <cstring>

namespace zel::settings {

// Copies n bytes from from to to (ranges apart), in words that overlap rather than reach past
// either range.
[[gnu::always_inline]] inline void CopyShort(void* to, const void* from, std::size_t n) noexcept {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) std::memcpy(out + i, in + i, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

}  // namespace zel::settings
