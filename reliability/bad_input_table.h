// A table of bad input: each row gives an input, the behaviour it must get (as a short phrase
// built from what the call did, never from what it was told) and the fragment of the diagnostic
// it must report, or none. Every diagnostic must be one printable line. The table is printed,
// so that a run shows each input with its behaviour.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zel_test_support.h"

namespace zel::reliability {

struct BadInput {
  std::string input;
  std::string expected;
  const char* message;               // fragment of a diagnostic, or nullptr: no diagnostic at all
  std::function<std::string()> run;  // makes the call(s), describes what happened
};

inline bool Printable(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return !text.empty();
}

inline void RunTable(const char* surface, const std::vector<BadInput>& table) {
  std::printf("%s\n", surface);
  for (const BadInput& row : table) {
    zel::test::DiagnosticCapture diagnostics;
    std::string got = row.run();
    std::printf("  %-58s %s\n", row.input.c_str(), got.c_str());
    EXPECT_EQ(row.expected, got) << row.input;
    if (row.message)
      EXPECT_TRUE(diagnostics.Contains(row.message)) << row.input << ": no diagnostic holds '" << row.message << "'";
    else
      EXPECT_TRUE(diagnostics.messages().empty()) << row.input << ": " << diagnostics.messages()[0];
    for (const std::string& message : diagnostics.messages())
      EXPECT_TRUE(Printable(message)) << row.input << ": diagnostic with a control byte";
  }
}

}  // namespace zel::reliability
