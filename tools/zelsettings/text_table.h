// A table for people: columns padded to their widest cell (in characters of UTF-8 text, not
// bytes), two blanks apart, the last column unpadded.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zelsettings {

class TextTable {
 public:
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void Print(std::ostream& out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace zelsettings
