/*
 * Checks the list against plain vectors: positions from 1, first-match search and removal,
 * independent copies, growth, and what is left when memory fails. ListOf fills a list through
 * Append and Values reads it back through Size and the index operator, so one comparison covers
 * count, order and content. The last test changes shared state by making allocations fail, and
 * switches that off before its final steps.
 */
#include "ZELRawCollint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "zel_test_seams.h"

namespace {

std::vector<int> Values(const ZELRawCollint& list) {
  std::vector<int> values;
  for (int position = 1; position <= list.Size(); ++position) values.push_back(list[position]);
  return values;
}

// Append's result is ignored, so an allocation that failed here would silently drop a value. Call
// this before arming a failure, not after.
ZELRawCollint ListOf(std::initializer_list<int> values) {
  ZELRawCollint list;
  for (int value : values) list.Append(value);
  return list;
}

TEST(ZELRawCollintTest, StartsEmptyWhateverTheInitialSize) {
  for (int initial : {0, 1, 100, -5}) {
    ZELRawCollint list(initial);
    EXPECT_EQ(0, list.Size()) << initial;
    // Looking for 0 in an empty list must report it absent, whatever room was reserved: nothing
    // past Size() may match.
    EXPECT_EQ(0, list.Locate(0, 1)) << initial;
    EXPECT_EQ(0, list[1]) << initial;
  }
}

TEST(ZELRawCollintTest, AppendAddsAtTheEndAtOneBasedPositions) {
  ZELRawCollint list(0);
  EXPECT_EQ(1, list.Append(30));
  EXPECT_EQ(2, list.Append(10));
  EXPECT_EQ(3, list.Append(30));
  EXPECT_EQ((std::vector<int>{30, 10, 30}), Values(list));
  EXPECT_EQ(30, list[1]);
  EXPECT_EQ(30, list[3]);
  EXPECT_EQ(0, list[0]);
  EXPECT_EQ(0, list[4]);
  EXPECT_EQ(0, list[-1]);
}

TEST(ZELRawCollintTest, LocateSearchesFromTheGivenPosition) {
  ZELRawCollint list = ListOf({5, 7, 5, 9});
  struct Case {
    int value;
    int from;
    int position;
  } cases[] = {
      {5, 1, 1}, {5, 2, 3}, {5, 3, 3},  {5, 4, 0}, {9, 1, 4},   {9, 4, 4},
      {9, 5, 0}, {9, 0, 4}, {5, -3, 1}, {8, 1, 0}, {7, 100, 0}, {0, 1, 0},
  };
  // In 5, 7, 5, 9 the start is inclusive: 5 from 2 or from 3 gives 3, and from 4 gives 0. A start
  // past the end finds nothing.
  for (const Case& c : cases)
    EXPECT_EQ(c.position, list.Locate(c.value, c.from)) << "value " << c.value << " from " << c.from;
  EXPECT_EQ(1, list.Locate(5));  // from the first position by default
}

TEST(ZELRawCollintTest, RemoveValueRemovesTheFirstOccurrenceOnly) {
  ZELRawCollint list = ListOf({4, 6, 4, 8});
  EXPECT_EQ(1, list.RemoveValue(4));
  EXPECT_EQ((std::vector<int>{6, 4, 8}), Values(list));
  // The first removal closed the gap, so the 4 that stood at position 3 is now at 2.
  EXPECT_EQ(2, list.RemoveValue(4));
  EXPECT_EQ((std::vector<int>{6, 8}), Values(list));
  EXPECT_EQ(0, list.RemoveValue(4));  // absent: nothing changes
  EXPECT_EQ((std::vector<int>{6, 8}), Values(list));
  EXPECT_EQ(0, list.Locate(4, 1));
  list.RemoveAll();
  EXPECT_EQ(0, list.Size());
}

TEST(ZELRawCollintTest, CopiesAreIndependent) {
  ZELRawCollint original = ListOf({1, 2});
  ZELRawCollint copy(original);
  ZELRawCollint assigned = ListOf({9});
  assigned = original;
  original.Append(3);
  copy.RemoveValue(1);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Values(original));
  EXPECT_EQ((std::vector<int>{2}), Values(copy));
  EXPECT_EQ((std::vector<int>{1, 2}), Values(assigned));
  ZELRawCollint& alias = assigned;
  assigned = alias;
  EXPECT_EQ((std::vector<int>{1, 2}), Values(assigned));
}

TEST(ZELRawCollintTest, GrowsAndShrinksKeepingEveryValueInOrder) {
  ZELRawCollint list;
  std::vector<int> expected;
  for (int value = 0; value < 1000; ++value) {
    ASSERT_EQ(value + 1, list.Append(value * 7));
    expected.push_back(value * 7);
  }
  for (int value : {0, 3493, 6993, 7}) {  // the first, one inside, the last, one absent
    auto at = std::find(expected.begin(), expected.end(), value);
    // Positions shift as values go: 0 leaves from 1, then 3493 (499 * 7) from 499, 6993 from 998
    // and 7 from 1.
    const int position = at == expected.end() ? 0 : static_cast<int>(at - expected.begin()) + 1;
    EXPECT_EQ(position, list.RemoveValue(value)) << value;
    if (at != expected.end()) expected.erase(at);
  }
  EXPECT_EQ(expected, Values(list));
  ZELRawCollint copy(list);
  ZELRawCollint assigned = ListOf({1});
  assigned = list;
  EXPECT_EQ(expected, Values(copy));
  EXPECT_EQ(expected, Values(assigned));
  list.RemoveAll();
  EXPECT_EQ(0, list.Size());
  EXPECT_EQ(1, list.Append(5));
  EXPECT_EQ(expected, Values(copy));  // copies own their values
}

TEST(ZELRawCollintTest, MemoryThatFailsIsSeenAndLosesNoValue) {
  ZELRawCollint full = ListOf({1, 2, 3, 4, 5, 6, 7, 8});  // room for eight: a ninth needs more
  const std::vector<int> eight{1, 2, 3, 4, 5, 6, 7, 8};
  zel::testing::FailAllocation(1);
  EXPECT_EQ(0, full.Append(9));
  EXPECT_EQ(eight, Values(full));
  // One armed failure is used up by one allocation, so it is armed again before each operation
  // under test.
  zel::testing::FailAllocation(1);
  ZELRawCollint copy(full);
  EXPECT_EQ(0, copy.Size());
  ZELRawCollint assigned = ListOf({42});
  zel::testing::FailAllocation(1);
  assigned = full;
  EXPECT_EQ(std::vector<int>{42}, Values(assigned));
  zel::testing::FailAllocation(0);
  EXPECT_EQ(9, full.Append(9));
  assigned = full;
  EXPECT_EQ(9, assigned.Size());
}

}  // namespace
