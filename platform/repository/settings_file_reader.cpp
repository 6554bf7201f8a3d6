#include "settings_file_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

namespace zel::io {

FileReader::~FileReader() {
  if (fd_ >= 0) env_.Close(fd_);
}

ReadResult FileReader::Open(const std::string& path, bool followLinks) {
  // Non-blocking, so that a pipe put in the file's place is refused instead of waited on.
  fd_ = env_.Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW), 0);
  if (fd_ < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  int error = 0;
  if (env_.Fstat(fd_, &info_) < 0)
    error = errno;
  else if (!S_ISREG(info_.st_mode))
    error = S_ISDIR(info_.st_mode) ? EISDIR : EINVAL;
  if (error) {
    env_.Close(fd_);
    fd_ = -1;
    errno = error;
    return ReadResult::Failed;
  }
  // A small file is read in one piece of its own size (and one more read that finds its end).
  const auto whole = static_cast<std::size_t>(info_.st_size) + 1;
  buffer_.Resize(whole <= piece_ ? whole : std::min(piece_, kPiece));
  return ReadResult::Ok;
}

bool FileReader::Next(std::string_view& piece) {
  skipped_ = false;
  if (failed_) return false;
  // What the last piece left (the start of a line) moves to the front.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  for (;;) {
    if (atEnd_ || end_ == buffer_.size()) {
      const void* found = end_ ? ::memrchr(buffer_.data(), '\n', end_) : nullptr;
      std::size_t cut = atEnd_  ? end_
                        : found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) + 1
                                : 0;
      if (cut > 0) {
        piece = std::string_view(buffer_.data(), cut);
        start_ = cut;
        ++pieces_;
        return true;
      }
      if (atEnd_) return false;
      // One line fills the buffer. A comment is skipped at once; an entry may grow the buffer
      // up to kMaxLine, and is skipped beyond.
      std::size_t first = 0;
      const char* line = buffer_.data();
      while (first < end_ && (line[first] == ' ' || line[first] == '\t')) ++first;
      bool comment = first < end_ && line[first] == '#';
      if (comment || buffer_.size() >= kMaxLine) {
        skipped_ = skippedAny_ = true;
        skippedComment_ = comment;
        if (!SkipLine()) return false;
        piece = std::string_view();
        return true;
      }
      buffer_.Resize(std::min(buffer_.size() * 2, kMaxLine));
    }
    ssize_t n = env_.Read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0) {
      failed_ = true;
      error_ = errno;
      return false;
    }
    if (n == 0) atEnd_ = true;
    hash_.Add(std::string_view(buffer_.data() + end_, static_cast<std::size_t>(n)));
    end_ += static_cast<std::size_t>(n);
    total_ += n;
    // The file's size as it was opened is read: no read is needed to find the end, as Steady()
    // finds a file that grew or changed since.
    if (n > 0 && total_ == info_.st_size) atEnd_ = true;
  }
}

// Drops the buffer's bytes and reads on to the end of the line; what follows it stays.
bool FileReader::SkipLine() {
  for (;;) {
    ssize_t n = env_.Read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) {
      failed_ = true;
      error_ = errno;
      return false;
    }
    end_ = static_cast<std::size_t>(n);
    total_ += n;
    hash_.Add(std::string_view(buffer_.data(), end_));
    if (n == 0) {
      atEnd_ = true;
      return true;
    }
    if (const void* newline = std::memchr(buffer_.data(), '\n', end_)) {
      start_ = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data()) + 1;
      return true;
    }
  }
}

bool FileReader::TakeSolePiece(ByteBuffer& out) {
  if (pieces_ != 1 || skippedAny_ || !atEnd_ || start_ != end_) return false;
  buffer_.Resize(end_);
  out.Swap(buffer_);
  buffer_.Clear();
  start_ = end_ = 0;
  return true;
}

std::uint64_t FileReader::Hash() const noexcept { return hash_.Finish(); }

bool FileReader::Steady() {
  struct stat now;
  if (env_.Fstat(fd_, &now) < 0) return false;
  return now.st_size == info_.st_size && total_ == info_.st_size && now.st_mtim.tv_sec == info_.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == info_.st_mtim.tv_nsec && now.st_ctim.tv_sec == info_.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == info_.st_ctim.tv_nsec;
}

bool NothingNamed(Env& env, const std::string& path, bool followLinks) {
  struct stat info;
  if ((followLinks ? env.Stat(path.c_str(), &info) : env.Lstat(path.c_str(), &info)) == 0) {
    errno = ENOENT;
    return false;
  }
  return errno == ENOENT;
}

SteadyRead ReadWholeFile(Env& env, const std::string& path, std::string& content, bool followLinks) {
  SteadyRead read = ReadSteadily(env, path, followLinks, [&](FileReader& reader) {
    content.clear();
    content.reserve(static_cast<std::size_t>(reader.Info().st_size));
    std::string_view piece;
    while (reader.Next(piece)) {
      if (reader.SkippedLine() && !reader.SkippedComment()) {
        errno = EFBIG;
        return false;
      }
      content.append(reader.SkippedLine() ? std::string_view("#\n") : piece);
    }
    return true;
  });
  if (read.result != ReadResult::Ok) content.clear();
  return read;
}

}  // namespace zel::io
