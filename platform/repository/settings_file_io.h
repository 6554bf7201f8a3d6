// The settings platform's only door to the file system. Every call is counted and can be made
// to fail by the test seam (zel::testing::FailFileCall), so that tests reach every failure path
// of loading and saving. Calls return what the system call returns and set errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "settings_content_hash.h"
#include "settings_file_format.h"

namespace zel::io {

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* buffer, size_t size);
ssize_t Pread(int fd, void* buffer, size_t size, off_t offset);
ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t offset);
int Fsync(int fd);
// Starts writing fd's dirty pages out without waiting, so that work done before its fsync
// overlaps the device's; a hint only (0 where the system has no such call).
int StartWriteback(int fd);
int Close(int fd);
int Fstat(int fd, struct stat* info);
int Stat(const char* path, struct stat* info);
int Lstat(const char* path, struct stat* info);
int Fchmod(int fd, mode_t mode);
int Fchown(int fd, uid_t owner, gid_t group);
// Whether this process, as its effective user and groups, may access path in mode (R_OK, W_OK,
// X_OK): 0, or -1 with errno (EACCES, EROFS, ...). The kernel's own answer, ACLs included.
int Access(const char* path, int mode);
int Rename(const char* from, const char* to);
// rename(2) that swaps the two names (RENAME_EXCHANGE), and one that fails with EEXIST when `to`
// exists (RENAME_NOREPLACE). EINVAL (or ENOSYS) where the file system or kernel has neither.
int Exchange(const char* a, const char* b);
int RenameNoReplace(const char* from, const char* to);
int Unlink(const char* path);
int Link(const char* from, const char* to);
int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int Mkdir(const char* path, mode_t mode);
ssize_t Readlink(const char* path, char* buffer, size_t size);
// Lock files. Open-file-description locks belong to the open file, which a child made by
// fork() shares: so every descriptor opened here is closed in a child at once (pthread_atfork),
// and the lock stays its parent's alone, released when the parent closes it. A lock file is
// opened and closed only through these two (the close unlocks first, so that a child forked
// during it holds no lock either).
int OpenLockFile(const char* path, int flags, mode_t mode);
void CloseLockFile(int fd);
// A non-blocking whole-file write lock (F_OFD_SETLK); 0, or -1 with errno EAGAIN when held.
int TryLockFile(int fd);
// Names in a folder; -1 when it cannot be listed.
int ListFolder(const char* path, std::vector<std::string>& names);

// Identity of a file's content as the file system tells it: a rewrite by rename or in place
// changes at least one field.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  long long mtimeNs = 0;
  long long ctimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& info);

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
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();
  // Missing: no such file. Failed: it exists but cannot be read (errno tells why; a folder in its
  // place gives EISDIR, another kind of file EINVAL). Without followLinks a link at path fails
  // (ELOOP): a save reads the end of the chain of links it resolved, never through another link.
  ReadResult Open(const std::string& path, bool followLinks = true);
  // The next piece: whole lines, of about kPiece bytes at most unless a line is longer; the
  // file's last piece may lack its final newline. Valid until the next call. False at the end,
  // and on a read error (then Failed() is true and errno tells why).
  bool Next(std::string_view& piece);
  bool Failed() const noexcept { return failed_; }
  // The piece Next returned stands for one line that was skipped; SkippedComment() tells whether
  // that line was a comment (otherwise it was an entry too long to read).
  bool SkippedLine() const noexcept { return skipped_; }
  bool SkippedComment() const noexcept { return skippedComment_; }
  bool SkippedAny() const noexcept { return skippedAny_; }
  // Right after Next returned a piece that is the whole file (it fitted one piece and nothing was
  // skipped): moves the buffer holding it into out, without a copy, and true; else false.
  bool TakeSolePiece(std::string& out);
  // After the last piece: the file's size and times are what they were when it was opened, and
  // exactly its size was read.
  bool Steady();
  // ContentHash of every byte read (skipped ones too).
  std::uint64_t Hash() const noexcept;
  const struct stat& Info() const noexcept { return info_; }

 private:
  bool SkipLine();
  int fd_ = -1;
  struct stat info_ = {};
  std::string buffer_;
  std::size_t start_ = 0, end_ = 0;
  off_t total_ = 0;
  bool atEnd_ = false, failed_ = false;
  bool skipped_ = false, skippedComment_ = false, skippedAny_ = false;
  int pieces_ = 0;
  settings::ContentHasher hash_;
};

// Reads a whole regular file, again when it changed while it was read. Missing: no such file.
// Failed: it exists but cannot be read (errno tells why; a folder in its place gives EISDIR,
// another kind of file EINVAL, a line longer than FileReader::kMaxLine EFBIG, a file that kept
// changing EAGAIN). info, when given, receives the file's status as it was opened. followLinks as
// for FileReader::Open.
ReadResult ReadWholeFile(const std::string& path, std::string& content, FileIdentity* identity,
                         struct stat* status = nullptr, bool followLinks = true);
// An unnamed regular file in folder (O_TMPFILE), for writing; -1 with errno, EOPNOTSUPP where
// the file system cannot make one (then a named temporary file must do).
int OpenUnnamedFile(const std::string& folder, mode_t mode);
// Gives the unnamed file open as fd the name path (which must not exist yet).
int LinkUnnamedFile(int fd, const std::string& path);
// Writes all bytes, retrying short writes; -1 with errno on failure.
int WriteAll(int fd, const char* data, size_t size);
// Creates path and its missing parents with the given mode.
int MakeFolders(const std::string& path, mode_t mode);

}  // namespace zel::io
