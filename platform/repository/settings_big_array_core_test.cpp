// The big arrays' memory: every size holds what is written to it; from the big size on, a block
// starts on a huge page boundary and only its whole 2 MiB ranges are advised for huge pages; a
// store growing through those sizes keeps every key.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings_big_array.h"
#include "settings_store.h"

namespace {

using zel::settings::AllocateBigArray;
using zel::settings::FreeBigArray;
using zel::settings::kBigArrayBytes;
using zel::settings::kHugePageBytes;

bool HugeAligned(const void* block) { return reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes == 0; }

// The THPeligible field of the mapping holding address, from /proc/self/smaps; -1 when not found.
int HugePageEligible(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = start <= at && at < end;
      continue;
    }
    if (inside && line.rfind("THPeligible:", 0) == 0) return std::stoi(line.substr(12));
  }
  return -1;
}

std::string HugePageMode() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(mode, text);
  const std::size_t open = text.find('['), close = text.find(']');
  return open == std::string::npos || close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
}

TEST(BigArray, EverySizeHoldsItsBytesAndOnlyBigOnesAreMappedOnHugePageBoundaries) {
  struct Case {
    std::size_t bytes;
    bool big;
  };
  for (const Case& c : std::vector<Case>{{1, false},
                                         {4096, false},
                                         {kBigArrayBytes - 1, false},
                                         {kBigArrayBytes, true},
                                         {kBigArrayBytes + 1, true},
                                         {3 * kHugePageBytes + 12345, true}}) {
    SCOPED_TRACE(c.bytes);
    auto* block = static_cast<unsigned char*>(AllocateBigArray(c.bytes));
    ASSERT_NE(block, nullptr);
    if (c.big) {
      EXPECT_TRUE(HugeAligned(block));
    }
    // Every byte up to the last is the caller's.
    for (std::size_t i = 0; i + 1 < c.bytes; i += 1000) block[i] = static_cast<unsigned char>(i / 1000);
    block[c.bytes - 1] = 0xA5;
    for (std::size_t i = 0; i + 1 < c.bytes; i += 1000) ASSERT_EQ(block[i], static_cast<unsigned char>(i / 1000)) << i;
    EXPECT_EQ(block[c.bytes - 1], 0xA5);
    FreeBigArray(block, c.bytes);
  }
}

TEST(BigArray, OnlyTheWhole2MiBRangesAreAdvisedForHugePages) {
  const std::string mode = HugePageMode();
  if (mode != "madvise") GTEST_SKIP() << "transparent huge pages are '" << mode << "' here, not 'madvise'";
  const std::size_t bytes = 2 * kHugePageBytes + 300 * 1024;
  auto* block = static_cast<unsigned char*>(AllocateBigArray(bytes));
  EXPECT_EQ(HugePageEligible(block), 1);
  EXPECT_EQ(HugePageEligible(block + 2 * kHugePageBytes - 1), 1);
  // The tail, shorter than a huge page, stays in small pages: its room costs only what is touched.
  EXPECT_EQ(HugePageEligible(block + 2 * kHugePageBytes), 0);
  FreeBigArray(block, bytes);
  // Below the big size, no mapping of its own: nothing is advised.
  void* small = AllocateBigArray(kBigArrayBytes / 2);
  EXPECT_NE(HugePageEligible(small), 1);
  FreeBigArray(small, kBigArrayBytes / 2);
}

TEST(BigArray, MemoryThatCannotBeHadThrowsBadAlloc) {
  EXPECT_THROW(AllocateBigArray(std::size_t{1} << 62), std::bad_alloc);
  EXPECT_THROW(AllocateBigArray(static_cast<std::size_t>(-1) - 100), std::bad_alloc);
  zel::settings::BigArrayAllocator<std::uint64_t> allocator;
  EXPECT_THROW((void)allocator.allocate(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
}

// A block freed comes back only for a later allocation of its own size; each thread of many
// that allocate and free at once gets blocks no other holds.
TEST(BigArray, AFreedBlockComesBackForItsOwnSizeOnlyAndToOneHolderAtATime) {
  constexpr std::size_t size = kBigArrayBytes + 5 * 4096;
  void* first = AllocateBigArray(size);
  FreeBigArray(first, size);
  void* other = AllocateBigArray(size + 4096);  // another size: a mapping of its own
  EXPECT_NE(other, first);
  void* again = AllocateBigArray(size);
  EXPECT_EQ(again, first);
  void* second = AllocateBigArray(size);  // the kept one is taken: a new mapping
  EXPECT_NE(second, again);
  EXPECT_TRUE(HugeAligned(second));
  for (void* block : {again, second}) FreeBigArray(block, size);
  FreeBigArray(other, size + 4096);

  std::vector<std::thread> threads;
  std::vector<int> broken(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &broken] {
      for (int round = 0; round < 50; ++round) {
        auto* block = static_cast<unsigned char*>(AllocateBigArray(size));
        const auto mark = static_cast<unsigned char>(t * 64 + round);
        for (std::size_t i = 0; i < size; i += 4096) block[i] = mark;
        std::this_thread::yield();
        for (std::size_t i = 0; i < size; i += 4096) broken[static_cast<std::size_t>(t)] += block[i] != mark;
        FreeBigArray(block, size);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(broken, std::vector<int>(4, 0));
}

// A store that grows key by key, with no room made beforehand, moves its records and rebuilds its
// index from small blocks to big ones and between big ones: every key stays at its id with its value.
TEST(BigArray, AStoreGrowingPastTheBigSizeKeepsEveryKey) {
  zel::settings::SettingsStore store;
  constexpr std::int64_t kKeys = 150000;  // records and index slots both pass the big size
  for (std::int64_t i = 0; i < kKeys; ++i) {
    const std::string key = "Key_" + std::to_string(i * 7919 % kKeys);
    store.LoadUserValue(store.FindOrAdd(key), zel::settings::Value::Numbers(zel::settings::ValueType::Int, &i, 1),
                        static_cast<std::uint32_t>(i + 1));
  }
  ASSERT_EQ(store.KeyCount(), static_cast<std::size_t>(kKeys));
  EXPECT_EQ(store.CheckInvariants(), "");
  for (std::int64_t i = 0; i < kKeys; i += 997) {
    const std::string key = "Key_" + std::to_string(i * 7919 % kKeys);
    const zel::settings::Value* value = store.UserValue(store.Find(key));
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(value->IntAt(0), i) << key;
    EXPECT_EQ(store.UserLine(store.Find(key)), static_cast<std::uint32_t>(i + 1));
  }
}

}  // namespace
