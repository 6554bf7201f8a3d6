// Reading the layers' files into the store: at load, and again when an admin file changed. Files
// are read in pieces of bounded size, so memory grows with the keys a file holds, never with its
// blank lines or comments; a file that changes while it is read is read again.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "ZELSettingDiagnostics.h"
#include "settings_content_hash.h"
#include "settings_file_format.h"
#include "settings_locations.h"
#include "settings_repository_state.h"

namespace zel::settings {

void Report(const std::string& message) { ZELReportDiagnostic(message.c_str()); }

namespace {

// Remembers the first line of each key seen in one file, to report later duplicates.
class FirstLines {
 public:
  // 0 when the key is new in this file, else the line where it first stood.
  std::uint32_t Seen(KeyId id, std::uint32_t line) {
    if (id >= lines_.size())
      lines_.resize(std::max<std::size_t>(static_cast<std::size_t>(id) + 1, lines_.size() * 2), 0);
    std::uint32_t first = lines_[id];
    if (!first) lines_[id] = line;
    return first;
  }

 private:
  std::vector<std::uint32_t> lines_;
};

// The number of the line after line; numbers stop at the largest int.
int AfterLine(int line) { return line < INT_MAX ? line + 1 : INT_MAX; }

std::string DuplicateReason(std::string_view key, std::uint32_t first) {
  return "duplicate key '" + std::string(key) + "' (first at line " + std::to_string(first) + ")";
}

// How many entries text can hold at most: lines that start with a byte that may begin a key.
// Blank lines and comments do not count, so that room is made for keys, not for lines. Sixteen
// bytes at a time, in byte counters summed before they can overflow.
std::size_t EntryLinesIn(std::string_view text) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  const char* p = text.data();
  std::size_t n = text.size();
  std::size_t lines = n > 0 && static_cast<unsigned char>(p[0]) > '#';
  Bytes newline = {}, comment = {};
  newline += '\n';
  comment += '#';
  std::size_t i = 0;
  while (i + 17 <= n) {
    Bytes counts = {};
    std::size_t blockEnd = std::min(n, i + 16 * 255);
    for (; i + 17 <= blockEnd; i += 16) {
      Bytes here, next;
      std::memcpy(&here, p + i, 16);
      std::memcpy(&next, p + i + 1, 16);
      counts -= reinterpret_cast<Bytes>((here == newline) & (next > comment));  // all ones where both hold
    }
    for (int lane = 0; lane < 16; ++lane) lines += counts[lane];
  }
  for (; i + 1 < n; ++i) lines += p[i] == '\n' && static_cast<unsigned char>(p[i + 1]) > '#';
  return lines;
}

// Room for the entries a piece may add, but never more than the store could hold after doubling
// (plus a start): a piece of bad lines that look like entries costs no more than real keys would.
void MakeRoom(SettingsStore& store, std::string_view piece) {
  std::size_t known = store.KeyCount();
  std::size_t more = std::min(EntryLinesIn(piece), known + 65536);
  store.Reserve(known + more, std::min(piece.size(), more * kMaxKeyLength));
}

// Entries of a file wait a few places after their key is hashed: the key's index slot, mostly not
// in cache, is fetched meanwhile, so that finding the key does not wait for memory. Keys point
// into the text being parsed: Flush before it goes.
class AheadQueue {
 public:
  struct Queued {
    std::string_view key;
    std::uint64_t hash;
    Value value;
    std::uint32_t line;
  };
  explicit AheadQueue(const SettingsStore& store) : store_(store) {}
  template <class Apply>
  void Push(std::string_view key, Value&& value, int line, Apply&& apply) {
    std::uint64_t hash = HashKey(key);
    store_.PrefetchSlot(hash);
    if (queued_ == kAhead) apply(queue_[first_]);
    queue_[(first_ + queued_) % kAhead] = Queued{key, hash, std::move(value), static_cast<std::uint32_t>(line)};
    if (queued_ == kAhead)
      first_ = (first_ + 1) % kAhead;
    else
      ++queued_;
  }
  template <class Apply>
  void Flush(Apply&& apply) {
    for (; queued_ > 0; --queued_, first_ = (first_ + 1) % kAhead) apply(queue_[first_]);
    first_ = 0;
  }

 private:
  static constexpr std::size_t kAhead = 8;
  const SettingsStore& store_;
  Queued queue_[kAhead];
  std::size_t first_ = 0;
  std::size_t queued_ = 0;
};

}  // namespace

struct UserTextReader::Visitor : ParseVisitor {
  // A reader reads the file at load: its bad lines are the user layer's skipped lines.
  Visitor(ZELSettingRepositoryState& state, std::vector<std::string>& reports)
      : state_(state), reports_(reports), log_(state.userLayer.skipped), queue_(state.store) {
    state.userLayer.skipped.clear();
  }

  void Entry(std::string_view key, Value&& value, bool, int line) override {
    queue_.Push(key, std::move(value), line, [this](AheadQueue::Queued& entry) { Add(entry); });
  }

  void BadLine(int line, std::string reason) override {
    AddQueued();  // reports stay in the order of their lines
    bad_ = true;
    log_.Add(line, reason);
    reports_.push_back(state_.userPath + ":" + std::to_string(line) + ": " + reason);
  }

  void AddQueued() {
    queue_.Flush([this](AheadQueue::Queued& entry) { Add(entry); });
  }

  // A load fills a store that holds no user value yet, so a key that already has one stood on
  // an earlier line of this file: a duplicate, whatever the admin layers hold.
  void Add(AheadQueue::Queued& entry) {
    bool added;
    KeyId id = state_.store.FindOrAdd(entry.key, entry.hash, added);
    if (!added && state_.store.UserValue(id)) {
      bad_ = true;
      std::string reason = DuplicateReason(entry.key, state_.store.UserLine(id));
      log_.Add(static_cast<int>(entry.line), reason);
      reports_.push_back(state_.userPath + ":" + std::to_string(entry.line) + ": " + reason);
      return;
    }
    state_.store.LoadUserValue(id, std::move(entry.value), entry.line);
  }

  ZELSettingRepositoryState& state_;
  std::vector<std::string>& reports_;
  SkippedLineLog log_;
  AheadQueue queue_;
  bool bad_ = false;
};

UserTextReader::UserTextReader(ZELSettingRepositoryState& state, std::vector<std::string>& reports)
    : visitor_(new Visitor(state, reports)) {}

UserTextReader::~UserTextReader() { delete visitor_; }

int UserTextReader::Piece(std::string_view text, int firstLine) {
  MakeRoom(visitor_->state_.store, text);
  visitor_->log_.Piece(text, firstLine);
  int last = ParseSettingsText(text, FileKind::User, *visitor_, firstLine);
  visitor_->AddQueued();  // duplicates among the queued keys still find their lines in the piece
  visitor_->log_.EndPiece();
  return last;
}

namespace {

std::string LongLineReason() {
  return "a line longer than " + std::to_string(io::FileReader::kMaxLine >> 20) + " MiB, skipped";
}

}  // namespace

void UserTextReader::SkippedLine(int line, bool comment) {
  if (!comment) visitor_->BadLine(line, LongLineReason());
}

void UserTextReader::Finish() { visitor_->AddQueued(); }

bool UserTextReader::HadBadLines() const { return visitor_->bad_; }

namespace {

class EntryCollector : public ParseVisitor {
 public:
  EntryCollector(const std::string& path, int layer, FileEntries& out)
      : path_(path), layer_(layer), out_(out), log_(out.skipped) {}
  // The piece of text parsed next, whose first line is firstLine, and its end.
  void Piece(std::string_view text, int firstLine) { log_.Piece(text, firstLine); }
  void EndPiece() { log_.EndPiece(); }

  void Entry(std::string_view key, Value&& value, bool locked, int line) override {
    auto [at, added] = first_.try_emplace(std::string(key), line);
    if (!added) return BadLine(line, DuplicateReason(key, static_cast<std::uint32_t>(at->second)));
    out_.entries.emplace_back(at->first, AdminEntry{layer_, line, locked, std::move(value)});
  }

  void BadLine(int line, std::string reason) override {
    out_.badLines = true;
    log_.Add(line, reason);
    out_.reports.push_back(path_ + ":" + std::to_string(line) + ": " + reason);
  }

 private:
  const std::string& path_;
  int layer_;
  FileEntries& out_;
  std::unordered_map<std::string, int> first_;
  SkippedLineLog log_;
};

}  // namespace

FileEntries ParseEntries(std::string_view text, const std::string& path, FileKind kind, int layer) {
  FileEntries parsed;
  EntryCollector collector(path, layer, parsed);
  collector.Piece(text, 1);
  ParseSettingsText(text, kind, collector);
  collector.EndPiece();
  return parsed;
}

namespace {

// A read that said "no such file" is checked again: true when nothing has the name (a link to a
// file not made yet counts as nothing); false, errno set, when something is there (ENOENT) or the
// check fails. So a failed read never passes for an absent file and its values for no values.
bool ReallyMissing(const std::string& path) {
  struct stat info;
  if (io::Stat(path.c_str(), &info) == 0) {
    errno = ENOENT;
    return false;
  }
  return errno == ENOENT;
}

}  // namespace

std::string ReadProblem(int error) {
  if (error == EAGAIN) return "it kept changing while it was read";
  if (error == ENOENT) return "it was reported missing, but it is there";
  return std::strerror(error);
}

FileRead ReadEntries(const std::string& path, FileKind kind, int layer) {
  for (int attempt = 0;; ++attempt) {
    FileRead read;
    io::FileReader reader;
    read.file.read = reader.Open(path);
    if (read.file.read == io::ReadResult::Missing) {
      if (ReallyMissing(path)) return read;
      read.file.read = io::ReadResult::Failed;
    }
    if (read.file.read == io::ReadResult::Ok) {
      EntryCollector collector(path, layer, read.parsed);
      std::string_view piece;
      int line = 1;
      while (reader.Next(piece)) {
        if (reader.SkippedLine()) {
          if (!reader.SkippedComment()) collector.BadLine(line, LongLineReason());
          line = AfterLine(line);
          continue;
        }
        collector.Piece(piece, line);
        line = AfterLine(ParseSettingsText(piece, kind, collector, line));
        collector.EndPiece();
      }
      if (reader.Failed()) {
        read.file.read = io::ReadResult::Failed;
      } else if (!reader.Steady()) {
        if (attempt < io::kSteadyReadAttempts) continue;
        read.file.read = io::ReadResult::Failed;
        errno = EAGAIN;
      } else {
        read.file.identity = io::IdentityOf(reader.Info());
        read.file.badLines = read.parsed.badLines;
        read.hash = reader.Hash();
        return read;
      }
    }
    read.file.error = errno;
    read.parsed = FileEntries{};
    return read;
  }
}

namespace {

FileRead ReadAdminFile(const std::string& path, int layer) {
  FileRead read = ReadEntries(path, FileKind::Admin, layer);
  if (read.file.read == io::ReadResult::Failed)
    read.parsed.reports.assign(1, "cannot read admin settings " + path + ": " + ReadProblem(read.file.error) +
                                      "; its values and locks are not applied");
  return read;
}

void LoadUserFile(ZELSettingRepositoryState& state) {
  state.userClash = UserFileClashOf(state);
  if (!state.userClash.empty()) {
    // Read as the user's, an admin file would lose its locks (bad lines in a user file) and the
    // next save would rewrite it: it counts as the admin layer it is, and nothing else.
    state.userLayer.state = LayerFileState::Unreadable;
    state.userLayer.reason = state.userClash + ": it is not read as the user's settings, and no save writes it";
    Report(state.userLayer.reason);
    return;
  }
  for (int attempt = 0;; ++attempt) {
    io::FileReader reader;
    io::ReadResult opened = reader.Open(state.userPath);
    if (opened == io::ReadResult::Missing && ReallyMissing(state.userPath)) return;
    if (opened == io::ReadResult::Ok) {
      std::vector<std::string> reports;
      bool bad;
      {
        UserTextReader text(state, reports);
        std::string_view piece;
        int line = 1;
        while (reader.Next(piece)) {
          if (reader.SkippedLine()) {
            text.SkippedLine(line, reader.SkippedComment());
            line = AfterLine(line);
          } else {
            line = AfterLine(text.Piece(piece, line));
          }
        }
        text.Finish();
        bad = text.HadBadLines();
      }
      if (!reader.Failed()) {
        if (reader.Steady()) {
          for (const std::string& report : reports) Report(report);
          state.userLayer.state = LayerFileState::Read;
          state.diskHasBadLines = bad;
          state.diskIdentity = io::IdentityOf(reader.Info());
          state.diskHash = reader.Hash();
          state.diskKnown = state.diskSeen = true;
          return;
        }
        state.store.ClearLoadedUserValues();
        if (attempt < io::kSteadyReadAttempts) continue;
        errno = EAGAIN;
      }
      int saved = errno;
      state.store.ClearLoadedUserValues();
      errno = saved;
    }
    state.userUnreadable = true;
    state.userLayer.state = LayerFileState::Unreadable;
    state.userLayer.reason = ReadProblem(errno);
    state.userLayer.skipped.clear();
    Report("cannot read " + state.userPath + ": " + state.userLayer.reason +
           "; it will not be overwritten, and settings changed now cannot be saved");
    return;
  }
}

}  // namespace

std::string UserFileClashOf(const ZELSettingRepositoryState& state) {
  int mandatory = -1;
  for (std::size_t layer = 0; layer < state.adminLayers.size(); ++layer)
    if (state.adminLayers[layer].kind == AdminLayerKind::Mandatory) mandatory = static_cast<int>(layer);
  return UserFileClash(state.userPath, state.adminPaths, mandatory);
}

void LoadRepository(ZELSettingRepositoryState& state) {
  state.adminFiles.assign(state.adminPaths.size(), LayerFile{});
  state.adminLayers.resize(state.adminPaths.size());
  for (std::size_t layer = 0; layer < state.adminPaths.size(); ++layer) {
    FileRead read = ReadAdminFile(state.adminPaths[layer], static_cast<int>(layer));
    NoteAdminLayer(state.adminLayers[layer], state.adminPaths[layer],
                   read.file.read == io::ReadResult::Ok       ? LayerFileState::Read
                   : read.file.read == io::ReadResult::Failed ? LayerFileState::Unreadable
                                                              : LayerFileState::Missing,
                   ReadProblem(read.file.error), std::move(read.parsed.skipped));
    for (const std::string& report : read.parsed.reports) Report(report);
    for (auto& [key, entry] : read.parsed.entries)
      state.store.AddAdminEntry(state.store.FindOrAdd(key), std::move(entry));
    state.adminFiles[layer] = read.file;
    state.adminFiles[layer].failing = read.file.read == io::ReadResult::Failed ? read.file.error : 0;
  }
  LoadUserFile(state);
}

void RereadChangedAdminLayers(ZELSettingRepositoryState& state) {
  for (std::size_t layer = 0; layer < state.adminPaths.size(); ++layer) RereadAdminLayer(state, layer);
}

bool RereadAdminLayer(ZELSettingRepositoryState& state, std::size_t layer) {
  const std::string& path = state.adminPaths[layer];
  LayerFile& known = state.adminFiles[layer];
  struct stat info;
  bool present = io::Stat(path.c_str(), &info) == 0;
  if (present && known.read == io::ReadResult::Ok && io::IdentityOf(info) == known.identity) return false;
  if (!present && errno == ENOENT && known.read == io::ReadResult::Missing) return false;
  FileRead read = ReadAdminFile(path, static_cast<int>(layer));
  // A file that cannot be read keeps the values last read from it: an error is no proof that
  // the administrator took them away. Each new failure is reported once.
  if (read.file.read == io::ReadResult::Failed) {
    if (known.failing != read.file.error)
      for (const std::string& report : read.parsed.reports)
        Report(known.read == io::ReadResult::Ok ? report + " (the values read before stay)" : report);
    known.failing = read.file.error;
    return true;
  }
  known.failing = 0;
  for (const std::string& report : read.parsed.reports) Report(report);
  {
    std::lock_guard<zel::ShortLock> memory(state.memory);
    state.store.ReplaceAdminLayer(static_cast<int>(layer), std::move(read.parsed.entries));
  }
  known = read.file;
  return true;
}

UserFileRead ReadUserFile(const std::string& path, bool followLinks) {
  for (int attempt = 0;; ++attempt) {
    UserFileRead disk;
    io::FileReader reader;
    disk.result = reader.Open(path, followLinks);
    if (disk.result == io::ReadResult::Missing && !ReallyMissing(path)) disk.result = io::ReadResult::Failed;
    if (disk.result != io::ReadResult::Ok) {
      disk.error = errno;
      return disk;
    }
    disk.kept = reader.Info().st_size <= kKeptFileLimit;
    std::string_view piece;
    while (reader.Next(piece)) {
      if (!disk.kept || (disk.bytes.empty() && reader.TakeSolePiece(disk.bytes))) continue;
      disk.bytes.append(piece);
    }
    if (reader.Failed()) {
      disk.result = io::ReadResult::Failed;
      disk.error = errno;
      return disk;
    }
    if (!reader.Steady()) {
      if (attempt < io::kSteadyReadAttempts) continue;
      disk.result = io::ReadResult::Failed;
      disk.error = EAGAIN;
      return disk;
    }
    // Bytes with a skipped line are not the file's: they cannot be spliced or parsed again.
    if (reader.SkippedAny()) {
      disk.kept = false;
      disk.bytes.clear();
    }
    disk.info = reader.Info();
    disk.identity = io::IdentityOf(disk.info);
    disk.hash = reader.Hash();
    return disk;
  }
}

namespace {

// Parses user-file text straight into a merge: keys are found once, duplicates by their id.
class MergeVisitor : public ParseVisitor {
 public:
  MergeVisitor(ZELSettingRepositoryState& state) : state_(state), merge_(state.store), queue_(state.store) {}

  void Entry(std::string_view key, Value&& value, bool, int line) override {
    queue_.Push(key, std::move(value), line, [this](AheadQueue::Queued& entry) { Apply(entry); });
  }
  void BadLine(int line, std::string reason) override {
    ApplyQueued();  // reports stay in the order of their lines
    bad_ = true;
    reports_.push_back(state_.userPath + ":" + std::to_string(line) + ": " + reason);
  }
  MergeOutcome Finish() {
    ApplyQueued();
    return MergeOutcome{merge_.Finish(), bad_};
  }
  std::vector<std::string> reports_;

 private:
  void ApplyQueued() {
    queue_.Flush([this](AheadQueue::Queued& entry) { Apply(entry); });
  }
  void Apply(AheadQueue::Queued& entry) {
    bool added;
    KeyId id = state_.store.FindOrAdd(entry.key, entry.hash, added);
    if (std::uint32_t first = lines_.Seen(id, entry.line)) {
      bad_ = true;
      reports_.push_back(state_.userPath + ":" + std::to_string(entry.line) + ": " + DuplicateReason(entry.key, first));
      return;
    }
    merge_.Entry(id, std::move(entry.value), entry.line);
  }

  ZELSettingRepositoryState& state_;
  SettingsStore::DiskMerge merge_;
  AheadQueue queue_;
  FirstLines lines_;
  bool bad_ = false;
};

}  // namespace

namespace {

MergeOutcome MergeUserText(ZELSettingRepositoryState& state, std::string_view text) {
  MergeOutcome outcome;
  std::vector<std::string> reports;
  {
    std::lock_guard<zel::ShortLock> memory(state.memory);
    MergeVisitor visitor(state);
    ParseSettingsText(text, FileKind::User, visitor);
    outcome = visitor.Finish();
    reports = std::move(visitor.reports_);
  }
  for (const std::string& report : reports) Report(report);
  return outcome;
}

MergeOutcome MergeUserEntries(ZELSettingRepositoryState& state, FileEntries&& parsed) {
  for (const std::string& report : parsed.reports) Report(report);
  std::lock_guard<zel::ShortLock> memory(state.memory);
  SettingsStore::DiskMerge merge(state.store);
  for (auto& [key, entry] : parsed.entries)
    merge.Entry(key, std::move(entry.value), static_cast<std::uint32_t>(entry.line));
  return MergeOutcome{merge.Finish(), parsed.badLines};
}

}  // namespace

bool MergeUserFile(ZELSettingRepositoryState& state, const std::string& path, const UserFileRead& disk,
                   MergeOutcome& outcome) {
  {
    std::lock_guard<zel::ShortLock> memory(state.memory);
    state.store.DropUnchanged();
  }
  if (disk.kept) {
    outcome = MergeUserText(state, disk.bytes);
    return true;
  }
  FileRead read = ReadEntries(path, FileKind::User, 0);
  if (read.file.read != io::ReadResult::Ok) {
    errno = read.file.error ? read.file.error : ENOENT;
    return false;
  }
  outcome = MergeUserEntries(state, std::move(read.parsed));
  return true;
}

}  // namespace zel::settings
