// Sequences of repository calls decoded from arbitrary bytes, run on a fresh temporary folder
// against a plain model (repository_model.h). The bytes choose the admin layers (entries,
// locks, junk lines, a missing folder, a folder in place of the file), the user's file, then up
// to 64 steps: typed reads and writes of every type and count, weak writes, commit, rollback,
// reset, saves (some with a file call made to fail), reopening, another process saving, and
// refused arguments. After each step every key must resolve as the model says (so a locked key
// never changes), every diagnostic must be printable; after each save the file must hold
// exactly what was in memory, a fresh repository must read it back the same, no temporary file
// may be left, and the admin folders must be untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::fuzz {

// Empty when every step kept every property, else the step and what failed.
std::string CheckRepositoryOps(const std::uint8_t* data, std::size_t size);

}  // namespace zel::fuzz
