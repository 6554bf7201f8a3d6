#include "ZELAllocation.h"

#include <gtest/gtest.h>

#include <string>

#include "zel_test_seams.h"

namespace {

class AllocationSeamTest : public ::testing::Test {
 protected:
  void TearDown() override { zel::testing::FailAllocation(0); }

  // Makes `count` allocations: 'F' for each that failed, '.' for each that succeeded.
  static std::string Pattern(int count) {
    std::string pattern;
    for (int i = 0; i < count; ++i) {
      void* memory = ZELAllocate(16);
      pattern += memory ? '.' : 'F';
      ZELFree(memory);
    }
    return pattern;
  }
};

TEST_F(AllocationSeamTest, ArmingMakesTheNthAndTheFollowingAllocationsFail) {
  struct Case {
    int nth;
    int count;
    const char* pattern;
  } cases[] = {
      {1, 1, "F....."}, {3, 1, "..F..."}, {6, 1, ".....F"},  {2, 3, ".FFF.."}, {5, 4, "....FF"},
      {1, 0, "......"}, {0, 1, "......"}, {-2, 1, "......"}, {7, 1, "......"},
  };
  for (const Case& c : cases) {
    zel::testing::FailAllocation(c.nth, c.count);
    EXPECT_EQ(c.pattern, Pattern(6)) << "nth " << c.nth << ", count " << c.count;
    EXPECT_EQ(6, zel::testing::AllocationsSeen()) << "nth " << c.nth << ", count " << c.count;
  }
}

TEST_F(AllocationSeamTest, ArmingAgainStartsOver) {
  zel::testing::FailAllocation(3);
  EXPECT_EQ("..", Pattern(2));
  zel::testing::FailAllocation(2);  // counts from here, not from the first arming
  EXPECT_EQ(".F..", Pattern(4));
  EXPECT_EQ(4, zel::testing::AllocationsSeen());
  zel::testing::FailAllocation(2);
  zel::testing::FailAllocation(0);  // disarms before the failure
  EXPECT_EQ("....", Pattern(4));
}

// The arrays the libraries hand their callers (zel::seams::NewArray).
TEST_F(AllocationSeamTest, ArraysAndZeroSizesGoThroughTheSeam) {
  zel::testing::FailAllocation(1);
  EXPECT_EQ(nullptr, zel::seams::NewArray<double>(4));
  double* values = zel::seams::NewArray<double>(4);
  ASSERT_NE(nullptr, values);
  delete[] values;
  void* empty = ZELAllocate(0);  // a zero-size request still gives a unique block
  EXPECT_NE(nullptr, empty);
  ZELFree(empty);
  ZELFree(nullptr);
  EXPECT_EQ(3, zel::testing::AllocationsSeen());
}

}  // namespace
