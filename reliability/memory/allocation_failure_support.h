// Running a call with its nth allocation failing: through the platform's allocation seam, which
// this test program's own operator new asks too (failing_operator_new.cpp), so that the
// allocations of the standard library's containers inside the libraries fail as well.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>

#include "ZELSettingDiagnostics.h"
#include "zel_test_seams.h"

namespace zel::memory_test {

struct Attempt {
  bool threw = false;
  bool failed = false;  // the nth allocation was reached, and failed
};

// Runs call with the nth allocation from now failing; nothing else runs while it is armed.
template <class Call>
Attempt WithFailingAllocation(int nth, Call&& call) {
  Attempt attempt;
  zel::testing::FailAllocation(nth, 1);
  try {
    call();
  } catch (...) {
    attempt.threw = true;
  }
  attempt.failed = zel::testing::AllocationsSeen() >= nth;
  zel::testing::FailAllocation(0);
  return attempt;
}

// The library's messages, counted only: a handler that allocates would itself fail while armed.
class CountedDiagnostics {
 public:
  CountedDiagnostics() : previous_(ZELSetDiagnosticHandler(&Count, &count_)) {}
  ~CountedDiagnostics() { ZELSetDiagnosticHandler(previous_, nullptr); }
  CountedDiagnostics(const CountedDiagnostics&) = delete;
  CountedDiagnostics& operator=(const CountedDiagnostics&) = delete;
  int count() const { return count_.load(); }

 private:
  static void Count(const char*, void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }
  std::atomic<int> count_{0};
  ZELDiagnosticHandler previous_;
};

// A test name made of a row's description: its letters and digits.
inline std::string TestNameOf(const char* what) {
  std::string name;
  for (const char* c = what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// Calls are swept up to this many allocations; none of them makes more.
inline constexpr int kMaxAllocations = 5000;

}  // namespace zel::memory_test
