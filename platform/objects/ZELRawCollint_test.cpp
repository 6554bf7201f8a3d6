#include "ZELRawCollint.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Values(const ZELRawCollint& list) {
  std::vector<int> values;
  for (int position = 1; position <= list.Size(); ++position) values.push_back(list[position]);
  return values;
}

ZELRawCollint ListOf(std::initializer_list<int> values) {
  ZELRawCollint list;
  for (int value : values) list.Append(value);
  return list;
}

TEST(ZELRawCollintTest, StartsEmptyWhateverTheInitialSize) {
  for (int initial : {0, 1, 100, -5}) {
    ZELRawCollint list(initial);
    EXPECT_EQ(0, list.Size()) << initial;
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
  for (const Case& c : cases)
    EXPECT_EQ(c.position, list.Locate(c.value, c.from)) << "value " << c.value << " from " << c.from;
  EXPECT_EQ(1, list.Locate(5));  // from the first position by default
}

TEST(ZELRawCollintTest, RemoveValueRemovesTheFirstOccurrenceOnly) {
  ZELRawCollint list = ListOf({4, 6, 4, 8});
  EXPECT_EQ(1, list.RemoveValue(4));
  EXPECT_EQ((std::vector<int>{6, 4, 8}), Values(list));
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

}  // namespace
