// Words as the array of platform strings that the controller's setters and the repository's
// string writes take; the strings live as long as the array.
#pragma once

#include <string>
#include <vector>

#include "ZELUnicodeString.h"

namespace zelsettings {

class StringArray {
 public:
  explicit StringArray(const std::vector<std::string>& words) {
    strings_.reserve(words.size());
    for (const std::string& word : words) pointers_.push_back(&strings_.emplace_back(word.c_str()));
  }
  StringArray(const StringArray&) = delete;
  StringArray& operator=(const StringArray&) = delete;
  ZELUnicodeString** data() { return pointers_.data(); }
  int size() const { return static_cast<int>(pointers_.size()); }

 private:
  std::vector<ZELUnicodeString> strings_;
  std::vector<ZELUnicodeString*> pointers_;
};

}  // namespace zelsettings
