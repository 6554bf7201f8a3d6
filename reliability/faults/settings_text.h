// The harness's own reading of settings files and folders, independent of the library's parser,
// so that a fault in the library's reading cannot hide a fault in its writing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zel::faults {

using Entries = std::map<std::string, std::string>;  // key -> "TYPE VALUES" as in the file

struct SettingsText {
  bool complete = true;  // every line is blank, a comment or a well-formed entry, and the text ends a line
  std::string problem;   // the first line that is not, when incomplete
  Entries entries;
};
SettingsText ParseSettings(const std::string& text);

// The whole file, or nothing when it does not exist or cannot be read.
std::optional<std::string> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes, unsigned mode = 0644);

// Files (not folders) under folder, as paths relative to it, sorted; nothing when it is absent.
std::vector<std::string> FilesUnder(const std::string& folder);
// Those of FilesUnder(folder) that a settings folder must not hold once a clean save is done:
// anything but the files named in kept, their ".lock" and the ".bad-" copies of them.
std::vector<std::string> Leftovers(const std::string& folder, const std::vector<std::string>& kept);

// Keys of expected that actual lacks or holds with another value.
int MissingOrChanged(const Entries& expected, const Entries& actual);
// The first of those, or a key actual holds beyond expected, in words.
std::string FirstDifference(const Entries& expected, const Entries& actual);

// Removes folder and everything in it (nothing when it is absent).
void RemoveTree(const std::string& folder);

}  // namespace zel::faults
