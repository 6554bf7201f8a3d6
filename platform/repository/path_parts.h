// The folder and the name of a file's path, taken apart at its last '/' without touching the
// disk: what the library and the tool both need to reach a file's folder (to lock, create or
// check it). And a path made comparable by its text alone. Header-only, so that the tool shares
// it without linking the library's insides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// path with "." parts, repeated and trailing '/' taken out and each "name/.." dropped, by its text
// alone (links are not followed): "/etc/./zel//a/../b/" is "/etc/zel/b". ".." above the root is
// the root; a relative path keeps its leading ".."; a path that comes to nothing is "." (or "/").
// The same answers as std::filesystem's lexical normalisation without its trailing '/', at a
// fraction of its cost, since every open compares its files' paths by it.
inline std::string LexicallyNormal(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !absolute) {
      parts.push_back(part);
    }
  }
  std::string text = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '/';
    text.append(parts[i]);
  }
  return text.empty() ? "." : text;
}

}  // namespace zel::settings
