// Files of the comparison: a scratch folder for the whole run (under $TMPDIR, which must be on
// the disk being measured, not tmpfs), removed when the process ends, and small file helpers.
#pragma once

#include <string>

namespace zel::bench {

// <scratch>/<name>, created (with its parents) on first use.
std::string ScratchFolder(const std::string& name);

// Whole-file helpers; false on any failure.
bool ReadFile(const std::string& path, std::string& contents);
bool WriteFile(const std::string& path, const std::string& contents);
bool CopyFile(const std::string& from, const std::string& to);

}  // namespace zel::bench
