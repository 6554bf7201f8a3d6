// The room a load makes at a file's first piece: enough for every entry of a file whose lines are
// like that piece's, so that the store is never copied at the end of the load, and bounded for a
// first piece unlike the rest.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "settings_read_support.h"

namespace {

using zel::settings::EntriesToExpect;

TEST(EntriesToExpect, CoverEveryEntryOfAFileWhoseLinesAreLikeTheFirstPiecesWithLittleToSpare) {
  struct Case {
    std::size_t entries;  // in the first piece
    std::size_t bytes;    // of the first piece
    std::size_t pieces;   // of the file, each like the first
  };
  for (const Case& c : std::vector<Case>{{1518, 65507, 2}, {1518, 65507, 7}, {1453, 65504, 74}, {1000, 65536, 120}}) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries in " << c.bytes << " bytes, " << c.pieces << " pieces");
    const std::size_t total = c.entries * c.pieces;
    const std::size_t room = EntriesToExpect(c.entries, c.bytes, c.bytes * c.pieces);
    EXPECT_GE(room, total);
    EXPECT_LE(room, total + total / 32);
  }
}

TEST(EntriesToExpect, AFirstPieceUnlikeTheRestCostsAtMostItsBound) {
  // The whole file in its first piece: its entries exactly.
  EXPECT_EQ(EntriesToExpect(300, 10000, 10000), 300u);
  EXPECT_EQ(EntriesToExpect(0, 0, 0), 0u);
  // A few keys before a long tail of comments: the rest counts at most 127 times the piece's.
  EXPECT_EQ(EntriesToExpect(2, 65536, std::size_t{1} << 30), 2u + 2u * 127);
  // Short lines that only look like entries, then a long tail: one entry per 32 bytes of the rest.
  const std::size_t rest = std::size_t{10} << 20;
  EXPECT_EQ(EntriesToExpect(20000, 65536, 65536 + rest), 20000u + rest / 32);
}

}  // namespace
