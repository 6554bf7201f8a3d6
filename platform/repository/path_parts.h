// The folder and the name of a file's path, taken apart at its last '/' without touching the
// disk: what the library and the tool both need to reach a file's folder (to lock, create or
// check it). Header-only, so that the tool shares it without linking the library's insides.
#pragma once

#include <string>

namespace zel::settings {

// The folder that holds path: "." for a bare name, "/" for a file at the root.
inline std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last part of path: all of it for a bare name.
inline std::string BaseNameOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace zel::settings
