#include "settings_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "ZELSettingText.h"
#include "ZELUnicodeString.h"

namespace zelsettings {

namespace {

constexpr const char* kStandardInput = "-";

// All that fd gives until its end; false with errno. A line longer than the library reads in a
// file fails as it does there (EFBIG), which also ends a stream that never ends a line.
bool ReadStream(int fd, std::string& text) {
  char buffer[1 << 16];
  std::size_t lineStart = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const std::string_view piece(buffer, static_cast<std::size_t>(n));
    if (std::size_t end = piece.rfind('\n'); end != std::string_view::npos) lineStart = text.size() + end + 1;
    text.append(piece);
    if (text.size() - lineStart >=
        static_cast<std::size_t>(ZELSettingText::kMaxLineBytes)) {  // with its newline, longer than that
      errno = EFBIG;
      return false;
    }
  }
}

// Whether path names something to read as a stream: it exists and is neither a regular file
// (the library reads those) nor a folder (which the library refuses with its reason).
bool IsStream(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace

std::string InputName(const std::string& path) { return path == kStandardInput ? "<stdin>" : path; }

long ParseInput(const std::string& path, int adminFile, ZELSettingFile::EntryVisitor onEntry,
                ZELSettingFile::BadLineVisitor onBad, void* context, ZELUnicodeString& error) {
  const bool standardInput = path == kStandardInput;
  if (!standardInput && !IsStream(path))
    return ZELSettingFile::Parse(path.c_str(), adminFile, onEntry, onBad, context, error);
  const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  const bool whole = fd >= 0 && ReadStream(fd, text);
  const int reason = errno;
  if (fd >= 0 && !standardInput) close(fd);
  if (!whole) {
    error = std::strerror(reason);
    return 1;
  }
  return ZELSettingFile::ParseText(text.data(), static_cast<long>(text.size()), adminFile, onEntry, onBad, context,
                                   error);
}

}  // namespace zelsettings
