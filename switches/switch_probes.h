// Test probes of the switches' two outside calls, for the tests of this test binary.
// The binary defines its own ZELGetEnvValue and ZELUILevelManager functions, which the
// libraries then reach instead of the real ones. Without a live probe they only forward, so
// tests that know nothing of them are unaffected.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace zel::switches::test {

struct EnvLookup {
  std::string name;
  bool wantsValue;  // a non-null second argument was passed
};

// Records every environment lookup of the process while it lives (one at a time).
class LookupRecorder {
 public:
  LookupRecorder();
  ~LookupRecorder();
  LookupRecorder(const LookupRecorder&) = delete;
  LookupRecorder& operator=(const LookupRecorder&) = delete;

  // Each lookup from now on sleeps this long before it reads the environment, which holds a
  // switch's first call open while other threads arrive.
  void DelayEachLookup(std::chrono::milliseconds delay);
  std::vector<EnvLookup> lookups() const;
  int CountOf(const std::string& name) const;
  void Clear();

  // Called by the interposed lookup.
  void Record(const char* name, bool wantsValue);

 private:
  mutable std::mutex mutex_;
  std::vector<EnvLookup> lookups_;
  std::chrono::milliseconds delay_{0};
};

// While it lives, ZELUILevelManager answers what the test sets here, and its calls are counted.
class LevelScript {
 public:
  LevelScript();
  ~LevelScript();
  LevelScript(const LevelScript&) = delete;
  LevelScript& operator=(const LevelScript&) = delete;

  int project = 0;   // answer of KRT_SECTION_PROJECT()
  int project2 = 0;  // answer of KRT_SECTION_PROJECT2()
  int projectCalls = 0;
  int project2Calls = 0;
};

}  // namespace zel::switches::test
