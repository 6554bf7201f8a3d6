/*
 * Checks that retrieving by name gives one lasting meta-class, even when many threads ask at once,
 * that the first call fixes its description, and that kind checks follow the bases. The registry
 * lives as long as the process and forgets nothing, so the tests use names of their own; reusing
 * one would return the earlier object with its earlier description.
 */
#include "ZELMetaClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shorthand for tests where only name and base matter; the null extended name is recorded as
// ZELNull.
ZELMetaClass* Retrieve(const char* name, ZELMetaClass* base = nullptr) {
  return fct_RetrieveMetaObject(name, TypeOfClass_Implementation, base, nullptr, "ZELTest", 1);
}

TEST(ZELMetaClassTest, OneMetaClassPerName) {
  ZELMetaClass* first = Retrieve("ZELTestSame");
  ASSERT_NE(nullptr, first);
  // Later calls return the first object whatever else they pass.
  EXPECT_EQ(first, fct_RetrieveMetaObject("ZELTestSame", TypeOfClass_Interface, first, "Other", "Elsewhere", 9));
  // The name counts by content, not by where it is stored.
  std::string copy = "ZELTestSame";
  EXPECT_EQ(first, Retrieve(copy.c_str()));
  // Different names, including names that share a prefix, have different meta-classes.
  EXPECT_NE(first, Retrieve("ZELTestSam"));
  EXPECT_NE(first, Retrieve("ZELTestSameX"));
  EXPECT_NE(first, Retrieve("zeltestsame"));
}

TEST(ZELMetaClassTest, NullNameCountsAsEmpty) {
  ZELMetaClass* unnamed = Retrieve(nullptr);
  ASSERT_NE(nullptr, unnamed);
  EXPECT_STREQ("", unnamed->IsA());
  // Null and the empty string both become an empty key, so they share one entry.
  EXPECT_EQ(unnamed, Retrieve(""));
}

TEST(ZELMetaClassTest, FirstRetrievalRecordsTheDescription) {
  ZELMetaClass* base = Retrieve("ZELTestRecordedBase");
  std::string name = "ZELTestRecorded";
  std::string extended = "ZELTestExtended";
  std::string framework = "ZELTestFramework";
  // The kind, the version and the texts differ from the field defaults, and the texts from one
  // another, so a mixed-up or unrecorded field shows.
  ZELMetaClass* meta =
      fct_RetrieveMetaObject(name.c_str(), TypeOfClass_Extension, base, extended.c_str(), framework.c_str(), 42);
  // The meta-class keeps its own copies of the texts.
  name.assign("overwritten");
  extended.assign("overwritten");
  framework.assign("overwritten");
  EXPECT_STREQ("ZELTestRecorded", meta->IsA());
  EXPECT_EQ(TypeOfClass_Extension, meta->GetTypeOfClass());
  EXPECT_EQ(base, meta->GetBaseMetaClass());
  EXPECT_STREQ("ZELTestExtended", meta->GetExtendedClassName());
  EXPECT_STREQ("ZELTestFramework", meta->GetFrameworkName());
  EXPECT_EQ(42, meta->GetVersion());
}

TEST(ZELMetaClassTest, MissingTextsGetTheirDefaults) {
  struct Case {
    const char* name;
    const char* extended;
    const char* framework;
    const char* expectedExtended;
    const char* expectedFramework;
  } cases[] = {
      {"ZELTestDefaultsNull", nullptr, nullptr, "ZELNull", ""},
      {"ZELTestDefaultsEmpty", "", "", "ZELNull", ""},
  };
  for (const Case& c : cases) {
    ZELMetaClass* meta = fct_RetrieveMetaObject(c.name, TypeOfClass_Unknown, nullptr, c.extended, c.framework, 0);
    EXPECT_STREQ(c.expectedExtended, meta->GetExtendedClassName()) << c.name;
    EXPECT_STREQ(c.expectedFramework, meta->GetFrameworkName()) << c.name;
    EXPECT_EQ(nullptr, meta->GetBaseMetaClass()) << c.name;
  }
}

TEST(ZELMetaClassTest, IsAKindOfWalksTheBases) {
  ZELMetaClass* animal = Retrieve("ZELTestAnimal");
  ZELMetaClass* bird = Retrieve("ZELTestBird", animal);
  // Owl reaches animal in two steps, through bird. The walk goes only upwards, so bird is not a
  // kind of owl.
  ZELMetaClass* owl = Retrieve("ZELTestOwl", bird);
  struct Case {
    const ZELMetaClass* meta;
    const char* className;
    int expected;
  } cases[] = {
      {owl, "ZELTestOwl", 1},     {owl, "ZELTestBird", 1},      {owl, "ZELTestAnimal", 1},
      {owl, "ZELTestFish", 0},    {owl, "ZELTestOw", 0},        {owl, "", 0},
      {owl, nullptr, 0},          {bird, "ZELTestOwl", 0},      {bird, "ZELTestAnimal", 1},
      {animal, "ZELTestBird", 0}, {animal, "ZELTestAnimal", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, c.meta->IsAKindOf(c.className))
        << c.meta->IsA() << " kind of " << (c.className ? c.className : "(null)");
}

TEST(ZELMetaClassTest, ConcurrentFirstRetrievalsAgreeOnOneObject) {
  constexpr int kThreads = 16;
  constexpr int kNames = 32;
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back("ZELTestConcurrent" + std::to_string(i));
  // Sized in full beforehand so that each thread writes only its own row and no lock is needed.
  std::vector<std::vector<ZELMetaClass*>> seen(kThreads, std::vector<ZELMetaClass*>(kNames));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Counting in and then waiting for all 16 lets the threads start retrieving together,
      // instead of the first one finishing before the last exists.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread walks the names from its own starting point, so first uses collide.
      for (int i = 0; i < kNames; ++i) {
        // Thread 3, for instance, starts at name 3 and wraps after 31: at i = 29, (29 + 3) % 32 is
        // 0.
        int n = (i + t) % kNames;
        seen[t][n] = Retrieve(names[n].c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int n = 0; n < kNames; ++n) {
    // By now the threads have retrieved the name, so this returns the entry they should all have
    // seen.
    ZELMetaClass* expected = Retrieve(names[n].c_str());
    EXPECT_STREQ(names[n].c_str(), expected->IsA());
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(expected, seen[t][n]) << names[n] << " on thread " << t;
  }
}

}  // namespace
