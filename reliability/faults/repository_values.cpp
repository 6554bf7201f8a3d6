/*
 * Reads a repository into a plain map that can be compared, and writes single integers to it.
 */
#include "repository_values.h"

#include <vector>

#include "ZELUnicodeString.h"

namespace zel::faults {

Entries Snapshot(ZELSettingRepository& repository, int layer) {
  std::vector<std::string> keys;
  repository.ListKeys([](const char* key, void* into) { static_cast<std::vector<std::string>*>(into)->push_back(key); },
                      &keys);
  Entries values;
  for (const std::string& key : keys) {
    ZELUnicodeString text;
    // A key that cannot be described in this layer is left out, so its absence from the map shows
    // in a comparison.
    if (repository.DescribeEntry(key.c_str(), layer, text) == 0) values[key] = text.ConvertToChar();
  }
  return values;
}

bool SetInt(ZELSettingRepository& repository, const std::string& key, int value) {
  return repository.WriteSetting(key.c_str(), &value, 1) == 0;
}

}  // namespace zel::faults
