/*
 * Reads and writes settings files as plain bytes, turns their text into a map of keys to typed
 * values, and compares such maps and folders. ParseSettings walks the text line by line and hands
 * the values of a candidate entry to WellFormedValues; a bad line clears complete but parsing goes
 * on, so good entries around it are still returned. FilesUnder supplies the names that Leftovers
 * filters. The functions keep no state between calls.
 */
#include "settings_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace zel::faults {

namespace {

bool KeyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// Values of one type, separated by single blanks: numbers that read back whole, or quoted strings.
bool WellFormedValues(const std::string& type, const std::string& values) {
  std::size_t i = 0;
  // At the top of a pass i stands on the first character of a value; empty values skip the loop
  // and count as well formed.
  while (i < values.size()) {
    if (type == "string") {
      if (values[i] != '"') return false;
      // A backslash skips the character after it, so \" does not close the string; a backslash at
      // the very end fails.
      for (++i; i < values.size() && values[i] != '"'; ++i)
        if (values[i] == '\\' && ++i >= values.size()) return false;
      if (i >= values.size()) return false;
      ++i;
    } else {
      std::size_t end = values.find(' ', i);
      std::string word = values.substr(i, end == std::string::npos ? std::string::npos : end - i);
      char* rest = nullptr;
      if (type == "double")
        std::strtod(word.c_str(), &rest);
      else
        std::strtoll(word.c_str(), &rest, 0);
      // An empty word means two blanks in a row; rest points at what the number parser left, so
      // "12x" fails on the "x".
      if (word.empty() || *rest) return false;
      i += word.size();
    }
    // A value is followed by the end or by one blank with something after it: in "1 " the step
    // over the blank reaches the end, which fails.
    if (i < values.size() && (values[i] != ' ' || ++i == values.size())) return false;
  }
  return true;
}

}  // namespace

SettingsText ParseSettings(const std::string& text) {
  SettingsText result;
  if (!text.empty() && text.back() != '\n') {
    // Set before the loop, so this message is kept even when a later line is bad too.
    result.complete = false;
    result.problem = "the last line is cut (no newline at the end)";
  }
  std::size_t start = 0;
  for (int line = 1; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(start, end - start);
    start = end + 1;
    if (row.empty() || row[0] == '#') continue;
    std::size_t key = 0;
    while (key < row.size() && KeyCharacter(row[key])) ++key;
    // compare gives a mismatch, not an exception, when fewer than three characters remain, because
    // key never exceeds row.size().
    bool ok = key > 0 && key <= 128 && row.compare(key, 3, " = ") == 0;
    std::string value = ok ? row.substr(key + 3) : "";
    // The marker is 7 characters long and is dropped before the type check: "int 1 locked" is
    // stored as "int 1".
    if (value.size() > 7 && value.compare(value.size() - 7, 7, " locked") == 0) value.resize(value.size() - 7);
    std::size_t blank = value.find(' ');
    std::string type = value.substr(0, blank);
    ok = ok && (type == "int" || type == "short" || type == "double" || type == "string") &&
         WellFormedValues(type, blank == std::string::npos ? "" : value.substr(blank + 1));
    if (!ok) {
      if (result.complete) result.problem = "line " + std::to_string(line) + " is not an entry: " + row.substr(0, 80);
      result.complete = false;
      continue;
    }
    // A key that appears twice keeps its last value.
    result.entries[row.substr(0, key)] = value;
  }
  return result;
}

std::optional<std::string> ReadBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  // A read error discards the bytes gathered so far, so a partial file is never returned as a
  // whole one.
  if (n < 0) return std::nullopt;
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A short write counts as a failure; fchmod then sets the exact mode, which the umask or an
  // existing file's mode would otherwise decide.
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fchmod(fd, mode) != 0 || ::close(fd) != 0)
    std::abort();  // the harness's own folder: nothing to test without it
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (!it->is_directory()) names.push_back(std::filesystem::relative(it->path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Leftovers(const std::string& folder, const std::vector<std::string>& kept) {
  std::vector<std::string> left;
  for (const std::string& name : FilesUnder(folder)) {
    bool allowed = false;
    // rfind with position 0 matches at the start only, which makes it a prefix test.
    for (const std::string& file : kept)
      allowed = allowed || name == file || name == file + ".lock" || name.rfind(file + ".bad-", 0) == 0;
    if (!allowed) left.push_back(name);
  }
  return left;
}

int MissingOrChanged(const Entries& expected, const Entries& actual) {
  int count = 0;
  for (const auto& [key, value] : expected) {
    auto found = actual.find(key);
    // Keys that only actual holds are not counted here; FirstDifference reports them.
    count += found == actual.end() || found->second != value;
  }
  return count;
}

std::string FirstDifference(const Entries& expected, const Entries& actual) {
  for (const auto& [key, value] : expected) {
    auto found = actual.find(key);
    if (found == actual.end()) return key + " is missing";
    if (found->second != value) return key + " holds " + found->second + " instead of " + value;
  }
  for (const auto& [key, value] : actual)
    if (!expected.contains(key)) return key + " = " + value + " should not be there";
  return "the same keys, other bytes";
}

void RemoveTree(const std::string& folder) {
  std::error_code ignored;
  // Removing entries needs write and search permission on the folder, which may have been taken
  // away; only the top folder gets them back.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace zel::faults
