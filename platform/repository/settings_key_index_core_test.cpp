// The key index: every key it holds is found at its own id and no other key is, whatever the
// table's size (a slot's tag is as wide as the ids leave room for) and however the hashes collide;
// and its sorted list, which every save writes its lines by: whatever order the keys came in, and
// however often it is asked between additions, it lists every key once, sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ZELSettingKey.h"
#include "settings_key_index.h"

namespace {

using zel::settings::HashKey;
using zel::settings::KeyId;
using zel::settings::KeyIndex;

std::string Name(int k) { return "Key" + std::to_string(100000 + k); }

// Adds keys in batches, asking for the sorted list after each, and compares it with a sort of
// every key added so far.
void ExpectSortedAfterEachBatch(const std::vector<std::vector<std::string>>& batches, const std::string& what) {
  KeyIndex index;
  std::vector<std::string> all;
  for (const std::vector<std::string>& batch : batches) {
    for (const std::string& key : batch) {
      bool added = false;
      index.FindOrAdd(key, HashKey(key), added);
      if (added) all.push_back(key);
    }
    std::vector<std::string> expected = all;
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> listed;
    for (KeyId id : index.Sorted()) listed.emplace_back(index.KeyOf(id));
    ASSERT_EQ(expected, listed) << what << ", after " << all.size() << " keys";
  }
}

std::vector<std::string> Range(int from, int to, int step = 1) {
  std::vector<std::string> keys;
  for (int k = from; k < to; k += step) keys.push_back(Name(k));
  return keys;
}

// Adds count keys one at a time, checking after each of the first few hundred, after each growth
// of the table and at the end that every key added is found at its id, that as many keys not
// added are not, and that adding a key again adds nothing.
void ExpectFoundAtEverySize(int count) {
  KeyIndex index;
  std::size_t room = index.Room();
  auto check = [&](int added) {
    for (int k = 0; k < added; ++k) {
      const std::string key = Name(k);
      ASSERT_EQ(static_cast<KeyId>(k), index.Find(key, HashKey(key))) << added << " keys: " << key;
    }
    for (int k = 0; k < added; ++k) {
      const std::string absent = Name(count + k);
      ASSERT_EQ(zel::settings::kNoKey, index.Find(absent, HashKey(absent))) << added << " keys: " << absent;
    }
    for (const std::string& absent : {std::string("Key"), Name(0) + "x", Name(0).substr(0, 8)})
      ASSERT_EQ(zel::settings::kNoKey, index.Find(absent, HashKey(absent))) << added << " keys: " << absent;
    ASSERT_EQ("", index.Problem()) << added << " keys";
  };
  for (int k = 0; k < count; ++k) {
    const std::string key = Name(k);
    bool added = false;
    ASSERT_EQ(static_cast<KeyId>(k), index.FindOrAdd(key, HashKey(key), added));
    ASSERT_TRUE(added) << key;
    // Every step while the table is small (each fills it up to exactly half once), then at
    // each growth.
    if (index.Room() != room || k < 600) {
      room = index.Room();
      check(k + 1);
    }
  }
  check(count);
  for (int k = 0; k < count; k += 97) {
    bool added = true;
    const std::string key = Name(k);
    ASSERT_EQ(static_cast<KeyId>(k), index.FindOrAdd(key, HashKey(key), added));
    ASSERT_FALSE(added) << key << " added twice";
  }
}

// From a table of 16 slots to one of huge pages, where a slot's tag is 14 bits and keys of the
// same tag meet on the way to their own slots.
TEST(KeyIndex, FindsEveryKeyItHoldsAndNoOtherAtEverySize) { ExpectFoundAtEverySize(140000); }

TEST(KeyIndexSorted, ListsEveryKeyInOrderWhateverRunsTheyCameIn) {
  std::mt19937 random(7);
  std::vector<std::string> shuffled = Range(0, 3000);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<std::string> descending = Range(0, 40);
  std::reverse(descending.begin(), descending.end());
  std::vector<std::vector<std::string>> manyRuns;  // as many runs as the merge takes, and one more
  for (int run = 0; run < 9; ++run) manyRuns.push_back(Range(run, 900, 9));
  std::vector<std::vector<std::string>> eightRuns(manyRuns.begin(), manyRuns.begin() + 8);
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> batches;
  } cases[] = {
      {"sorted, then keys that sort first", {Range(100, 2000), Range(0, 5), Range(5, 100)}},
      {"keys that sort last, then first", {{Name(5000)}, Range(0, 1000)}},
      {"two sorted files in one batch", {[] {
         std::vector<std::string> keys = Range(0, 2000, 2);
         for (const std::string& key : Range(1, 2000, 2)) keys.push_back(key);
         return keys;
       }()}},
      {"shuffled", {shuffled}},
      {"descending", {descending}},
      {"eight runs in one batch", {[&] {
         std::vector<std::string> keys;
         for (const auto& run : eightRuns) keys.insert(keys.end(), run.begin(), run.end());
         return keys;
       }()}},
      {"nine runs in one batch", {[&] {
         std::vector<std::string> keys;
         for (const auto& run : manyRuns) keys.insert(keys.end(), run.begin(), run.end());
         return keys;
       }()}},
      {"one run a batch", manyRuns},
      {"a key at a time, each sorting first", {{Name(9)}, {Name(8)}, {Name(7)}, {Name(6)}, {Name(5)}}},
      {"keys again, and keys of other lengths", {Range(0, 50), Range(0, 50), {"A", "Key", "Key1000001", "z"}}},
  };
  for (const auto& c : cases) ExpectSortedAfterEachBatch(c.batches, c.name);
}

}  // namespace
