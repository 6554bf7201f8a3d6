// The copy of short runs of bytes (keys, list strings): exactly the bytes asked for, at every
// length either side of its word sizes, and nothing past them.
#include <gtest/gtest.h>

#include <string>

#include "settings_short_copy.h"

namespace {

TEST(CopyShort, CopiesExactlyTheBytesAskedForAtEveryLength) {
  std::string source;
  for (int i = 0; i < 48; ++i) source += static_cast<char>('A' + i % 26 + (i / 26) * 6);
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::string target(48, '#');
    zel::settings::CopyShort(target.data() + 3, source.data() + 5, n);
    EXPECT_EQ(target.substr(0, 3), "###");
    EXPECT_EQ(target.substr(3, n), source.substr(5, n));
    EXPECT_EQ(target.substr(3 + n), std::string(45 - n, '#'));
  }
}

}  // namespace
