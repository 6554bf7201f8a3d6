// The libFuzzer side of a check: a failed property is printed and aborts, so that the fuzzer
// keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zel::fuzz {

inline int AbortUnlessHolds(const std::string& problem) {
  if (problem.empty()) return 0;
  std::fprintf(stderr, "check failed: %s\n", problem.c_str());
  std::abort();
}

}  // namespace zel::fuzz
