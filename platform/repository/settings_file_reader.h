// Reading a settings file through the repository's Env (settings_env.h): in pieces of
// whole lines, in a buffer of bounded size, and steadily: a read that says "no such file" is
// believed only when nothing has the name when looked at again, and a file that changes while it
// is read (a writer editing it in place) is read again. Every reader of the settings platform's
// files reads this way.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "settings_byte_buffer.h"
#include "settings_content_hash.h"
#include "settings_file_format.h"
#include "settings_file_io.h"

namespace zel::io {

enum class ReadResult { Ok, Missing, Failed };

// How often a file that changes while it is read is read again before the read fails (EAGAIN).
inline constexpr int kSteadyReadAttempts = 3;

// Reads a regular file in pieces that end at line ends, in a buffer of bounded size, hashes every
// byte it reads, and tells whether the file changed while it was read (a writer editing it in
// place). A comment longer than the buffer, and any line longer than kMaxLine, is skipped
// instead of being held: Next returns it as a piece of its own, empty, with SkippedLine() true.
class FileReader {
 public:
  static constexpr std::size_t kPiece = 1 << 20;
  static constexpr std::size_t kMaxLine = settings::kMaxLineBytes;  // what the repository's writes keep to
  // piece: the size of the pieces Next returns. A file that fits one piece is read in one of its
  // own size; so a reader that keeps the whole file (a save's) gives the size of the largest it
  // keeps, and reads a larger one in pieces of kPiece.
  explicit FileReader(Env& env, std::size_t piece = kPiece) noexcept : env_(env), piece_(piece) {}
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();
  // Missing: no such file. Failed: it exists but cannot be read (errno tells why; a folder in its
  // place gives EISDIR, another kind of file EINVAL). Without followLinks a link at path fails
  // (ELOOP): a save reads the end of the chain of links it resolved, never through another link.
  ReadResult Open(const std::string& path, bool followLinks = true);
  // The next piece: whole lines, of about the reader's piece size at most unless a line is longer; the
  // file's last piece may lack its final newline. Valid until the next call. False at the end,
  // and on a read error (then Failed() is true and errno, and later Error(), tells why).
  bool Next(std::string_view& piece);
  bool Failed() const noexcept { return failed_; }
  int Error() const noexcept { return error_; }
  // The piece Next returned stands for one line that was skipped; SkippedComment() tells whether
  // that line was a comment (otherwise it was an entry too long to read).
  bool SkippedLine() const noexcept { return skipped_; }
  bool SkippedComment() const noexcept { return skippedComment_; }
  bool SkippedAny() const noexcept { return skippedAny_; }
  // Right after Next returned a piece that is the whole file (it fitted one piece and nothing was
  // skipped): moves the buffer holding it into out, without a copy, and true; else false.
  bool TakeSolePiece(ByteBuffer& out);
  // After the last piece: the file's size and times are what they were when it was opened, and
  // exactly its size was read.
  bool Steady();
  // ContentHash of every byte read (skipped ones too).
  std::uint64_t Hash() const noexcept;
  const struct stat& Info() const noexcept { return info_; }

 private:
  bool SkipLine();
  Env& env_;
  std::size_t piece_;
  int fd_ = -1;
  struct stat info_ = {};
  ByteBuffer buffer_;
  std::size_t start_ = 0, end_ = 0;
  off_t total_ = 0;
  bool atEnd_ = false, failed_ = false;
  int error_ = 0;
  bool skipped_ = false, skippedComment_ = false, skippedAny_ = false;
  int pieces_ = 0;
  settings::ContentHasher hash_;
};

// After an open that said "no such file": true when nothing has the name now, looked at with
// lstat when the read did not follow links and with stat when it did (so that a link to a file
// not made yet counts as nothing). Else false, with errno ENOENT when something is there after
// all, or why the look failed. An error is never proof that a file is absent.
bool NothingNamed(Env& env, const std::string& path, bool followLinks);

// How a steady read went. Missing: nothing has the name. Failed: error tells why (a folder in
// the file's place gives EISDIR, another kind of file EINVAL, a file that kept changing EAGAIN);
// lookedAgain: the open said "no such file" and the look that followed found something (ENOENT)
// or failed itself (its errno).
struct SteadyRead {
  ReadResult result = ReadResult::Missing;
  int error = 0;
  bool lookedAgain = false;
  struct stat info = {};   // the file's status as it was opened
  std::uint64_t hash = 0;  // ContentHash of every byte read
  FileIdentity Identity() const { return IdentityOf(info); }
};

// Reads path steadily: consume(reader) takes the pieces of one attempt (FileReader::Next until
// it returns false) and starts afresh at each attempt; it returns false, errno set, to give the
// read up. followLinks as for FileReader::Open; piece as for FileReader.
template <class Consume>
SteadyRead ReadSteadily(Env& env, const std::string& path, bool followLinks, Consume&& consume,
                        std::size_t piece = FileReader::kPiece) {
  for (int attempt = 0;; ++attempt) {
    SteadyRead read;
    FileReader reader(env, piece);
    read.result = reader.Open(path, followLinks);
    if (read.result == ReadResult::Missing) {
      if (NothingNamed(env, path, followLinks)) return read;
      read.lookedAgain = true;
    } else if (read.result == ReadResult::Ok) {
      bool consumed = consume(reader);
      if (reader.Failed()) errno = reader.Error();
      if (consumed && !reader.Failed()) {
        if (reader.Steady()) {
          read.info = reader.Info();
          read.hash = reader.Hash();
          return read;
        }
        if (attempt < kSteadyReadAttempts) continue;
        errno = EAGAIN;
      }
    }
    read.result = ReadResult::Failed;
    read.error = errno;
    return read;
  }
}

// ReadSteadily for a reader that parses each piece and keeps none (a load): in pieces of 64 KiB,
// whose buffer costs few pages, each a fault the first time a process touches it. A comment
// longer than that is skipped; entries are read up to FileReader::kMaxLine as in any read.
template <class Consume>
SteadyRead ParseSteadily(Env& env, const std::string& path, Consume&& consume) {
  return ReadSteadily(env, path, true, std::forward<Consume>(consume), std::size_t{1} << 16);
}

// Reads a whole regular file steadily into content (empty unless the read is Ok). A line longer
// than FileReader::kMaxLine fails the read (EFBIG); a comment that long reads as "#".
SteadyRead ReadWholeFile(Env& env, const std::string& path, std::string& content, bool followLinks = true);

}  // namespace zel::io
