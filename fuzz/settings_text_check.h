// The settings file parser on arbitrary bytes. The text is parsed as an admin file and as a
// user file; the check holds when:
// - every bad-line reason is printable (it ends up on a terminal) and lines come in order;
// - the user parse holds exactly the admin parse's entries without "locked", whose lines are bad;
// - every accepted entry, written back, re-reads to the same key, value (bit for bit) and lock,
//   with no bad line, and writing that again gives the same text.
// No I/O: the fuzzer and the replay test both call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::fuzz {

// Empty when every property holds, else what failed.
std::string CheckSettingsText(const std::uint8_t* data, std::size_t size);

}  // namespace zel::fuzz
