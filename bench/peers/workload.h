// The one workload every settings store is measured on: N keys named like the workbench's own
// keys with a numeric suffix ("TMDeviation_17"), cycling through a double, an int and a list of
// three strings. Each store writes these entries in its own format; the repository's text is
// made here, and the write limit writes exactly those bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace zel::bench {

enum class ValueKind { Double, Int, StringList };

struct Entry {
  std::string key;
  ValueKind kind;
  double number;                       // ValueKind::Double
  int integer;                         // ValueKind::Int
  std::array<std::string, 3> strings;  // ValueKind::StringList
};

struct Workload {
  std::vector<Entry> entries;  // sorted by key
  std::string probeKey;        // a double key near the middle: the key every get and set uses
  double probeValue;
};

// The same entries, in the same order, for the same n on every call.
Workload MakeWorkload(std::size_t n);

// The workload as the repository's settings file: "# zel-settings 1", then sorted
// "KEY = TYPE VALUE..." lines, doubles in their shortest exact form.
std::string RepositoryFileText(const Workload& workload);

}  // namespace zel::bench
