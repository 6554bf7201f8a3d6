// The settings text that load reads from the file a user names. "-" is standard input, as in
// "zelsettings dump | ssh host zelsettings load -", and a file that is no regular file (a pipe
// such as /dev/stdin or a shell's <(...), a terminal) is read whole as a stream likewise; the
// library reads a regular file itself. Either way the library's parser judges the text.
#pragma once

#include <string>

#include "ZELSettingFile.h"

namespace zelsettings {

// How messages name the input at path: "<stdin>" for "-", else path.
std::string InputName(const std::string& path);

// Parses the settings text at path as ZELSettingFile::Parse does a file: 0, or non-zero with the
// reason in error when it cannot be read.
long ParseInput(const std::string& path, int adminFile, ZELSettingFile::EntryVisitor onEntry,
                ZELSettingFile::BadLineVisitor onBad, void* context, ZELUnicodeString& error);

}  // namespace zelsettings
