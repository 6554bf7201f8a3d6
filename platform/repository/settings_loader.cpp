// Reading the layers' files into the store: at load, and again when an admin file changed. Files
// are read in pieces of bounded size, so memory grows with the keys a file holds, never with its
// blank lines or comments; a file that changes while it is read is read again.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "ZELSettingDiagnostics.h"
#include "settings_content_hash.h"
#include "settings_file_format.h"
#include "settings_locations.h"
#include "settings_read_support.h"
#include "settings_repository_state.h"

namespace zel::settings {

void Report(const std::string& message) { ZELReportDiagnostic(message.c_str()); }

std::string ReadProblem(int error) {
  if (error == EAGAIN) return "it kept changing while it was read";
  if (error == ENOENT) return "it was reported missing, but it is there";
  return std::strerror(error);
}

namespace {

// Room for the entries a piece may add, but never more than the store could hold after doubling
// (plus a start): a piece of bad lines that look like entries costs no more than real keys would.
// entries: EntryLinesIn(piece).
void MakeRoom(SettingsStore& store, std::string_view piece, std::size_t entries) {
  std::size_t known = store.KeyCount();
  std::size_t more = std::min(entries, known + 65536);
  store.Reserve(known + more, std::min(piece.size(), more * kMaxKeyLength));
}

// At the first piece of a larger file: room for the whole file's entries (EntriesToExpect), so
// that the store grows once instead of being copied and its index rebuilt again and again, and
// touches its pages once; the rest of the room is never touched.
void MakeRoomForFile(SettingsStore& store, std::string_view firstPiece, std::size_t entries, std::size_t fileSize) {
  if (firstPiece.empty() || fileSize <= firstPiece.size()) return;
  std::size_t more = EntriesToExpect(entries, firstPiece.size(), fileSize);
  store.Reserve(store.KeyCount() + more, std::min(fileSize, more * kMaxKeyLength));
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

// Reads the user file as a load does, into a store that holds no user value yet: a piece of
// whole lines at a time. Its bad lines are the user layer's skipped lines; they and duplicates
// are collected as "path:line: reason" in reports.
class UserTextReader : public ParseVisitor {
 public:
  // fileSize: the size of the file the pieces come from.
  UserTextReader(ZELSettingRepositoryState& state, std::vector<std::string>& reports, std::size_t fileSize)
      : state_(state), reports_(reports), log_(state.userLayer.skipped), queue_(state.store), fileSize_(fileSize) {
    state.userLayer.skipped.clear();
  }

  // Parses text, whose first line is firstLine; returns the number of its last line.
  int Piece(std::string_view text, int firstLine) {
    // A later piece's entries are counted only when the room left might not hold them at the
    // rate of the pieces before (the store grows by itself if they are more): counting costs a
    // pass over the piece, and the room for the file was made at its first.
    std::size_t known = state_.store.KeyCount();
    if (bytesSeen_ == 0 || known + 2 * (known * text.size() / bytesSeen_) + 1 > state_.store.Room()) {
      std::size_t entries = EntryLinesIn(text);
      if (firstLine == 1) MakeRoomForFile(state_.store, text, entries, fileSize_);
      MakeRoom(state_.store, text, entries);
    }
    bytesSeen_ += text.size();
    log_.Piece(text, firstLine);
    int last = ParseSettingsText(text, FileKind::User, *this, firstLine);
    AddQueued();  // duplicates among the queued keys still find their lines in the piece
    log_.EndPiece();
    return last;
  }
  // A line the file reader skipped (longer than it reads): reported unless it was a comment.
  void SkippedLine(int line, bool comment) {
    if (!comment) BadLine(line, LongLineReason());
  }
  void Finish() { AddQueued(); }
  bool HadBadLines() const { return bad_; }

  void Entry(std::string_view key, Value&& value, bool, int line) override {
    queue_.Push(key, std::move(value), line, [this](AheadQueue::Queued& entry) { Add(entry); });
  }

  // The values go to the store's records only.
  ValueArena* Arena() noexcept override { return &state_.store.LoadArena(); }

  void BadLine(int line, std::string reason) override {
    AddQueued();  // reports stay in the order of their lines
    bad_ = true;
    log_.Add(line, reason);
    reports_.push_back(state_.userPath + ":" + std::to_string(line) + ": " + reason);
  }

 private:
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
  std::size_t fileSize_;
  std::size_t bytesSeen_ = 0;  // in the pieces before
  bool bad_ = false;
};

// The entries of an admin file, parsed but not applied (the first line of a key counts; a later
// one is reported as a duplicate), with the reports of its bad lines.
struct FileEntries {
  std::vector<std::pair<std::string, AdminEntry>> entries;
  std::vector<std::string> reports;
  bool badLines = false;
  std::vector<SkippedLine> skipped;  // the bad lines with the keys they name, for explain and check
};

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

// An admin file read steadily and parsed, or how the read went (errno then in file.error).
struct FileRead {
  LayerFile file;
  FileEntries parsed;
};

FileRead ReadEntries(io::Env& env, const std::string& path, FileKind kind, int layer) {
  FileRead read;
  io::SteadyRead steady = io::ParseSteadily(env, path, [&](io::FileReader& reader) {
    read.parsed = FileEntries{};
    EntryCollector collector(path, layer, read.parsed);
    ParsePieces(
        reader,
        [&](std::string_view piece, int line) {
          collector.Piece(piece, line);
          int last = ParseSettingsText(piece, kind, collector, line);
          collector.EndPiece();
          return last;
        },
        [&](int line, bool comment) {
          if (!comment) collector.BadLine(line, LongLineReason());
        });
    return true;
  });
  read.file.read = steady.result;
  read.file.error = steady.error;
  if (steady.result != io::ReadResult::Ok) {
    read.parsed = FileEntries{};
    return read;
  }
  read.file.identity = steady.Identity();
  read.file.badLines = read.parsed.badLines;
  return read;
}

FileRead ReadAdminFile(io::Env& env, const std::string& path, int layer) {
  FileRead read = ReadEntries(env, path, FileKind::Admin, layer);
  if (read.file.read == io::ReadResult::Failed)
    read.parsed.reports.assign(1, "cannot read admin settings " + path + ": " + ReadProblem(read.file.error) +
                                      "; its values and locks are not applied");
  return read;
}

int MandatoryLayerOf(const ZELSettingRepositoryState& state) {
  int mandatory = -1;
  for (std::size_t layer = 0; layer < state.adminLayers.size(); ++layer)
    if (state.adminLayers[layer].kind == AdminLayerKind::Mandatory) mandatory = static_cast<int>(layer);
  return mandatory;
}

// The admin layer whose file the user's file is, told by the identity of the file opened, which
// every name of it (links, hard links) shares: no call of its own. Empty when none.
std::string AdminFileOpened(const ZELSettingRepositoryState& state, const struct stat& opened) {
  for (std::size_t layer = 0; layer < state.adminFiles.size(); ++layer) {
    const LayerFile& admin = state.adminFiles[layer];
    if (admin.read == io::ReadResult::Ok && admin.identity.device == opened.st_dev &&
        admin.identity.inode == opened.st_ino)
      return IsAdminFileClash(state.userPath, state.adminPaths[layer],
                              state.adminLayers[layer].kind == AdminLayerKind::Mandatory);
  }
  return {};
}

// Whether every admin layer's file was read or found missing: then the identities of those read
// tell every admin file the user file could be.
bool AdminIdentitiesKnown(const ZELSettingRepositoryState& state) {
  for (const LayerFile& admin : state.adminFiles)
    if (admin.read == io::ReadResult::Failed) return false;
  return true;
}

void LoadUserFile(ZELSettingRepositoryState& state) {
  // Read as the user's, an admin file would lose its locks (bad lines in a user file) and the
  // next save would rewrite it: it counts as the admin layer it is, and nothing else. Told by the
  // names (no call), then by the identity of the file opened; a missing file, which a save would
  // make, and any file while an admin layer could not be read, by the paths resolved
  // (UserFileClash), as every save asks again.
  state.userClash = AdminIdentitiesKnown(state)
                        ? UserFileClashByName(state.userPath, state.adminPaths, MandatoryLayerOf(state))
                        : UserFileClashOf(state);
  std::vector<std::string> reports;
  bool bad = false, loaded = false;
  io::SteadyRead read;
  if (state.userClash.empty())
    read = io::ParseSteadily(state.env, state.userPath, [&](io::FileReader& reader) {
      state.userClash = AdminFileOpened(state, reader.Info());
      if (!state.userClash.empty()) return false;
      if (loaded) state.store.ClearLoadedUserValues();  // an attempt before this one read a changing file
      loaded = true;
      reports.clear();
      UserTextReader text(state, reports, static_cast<std::size_t>(reader.Info().st_size));
      ParsePieces(
          reader, [&](std::string_view piece, int line) { return text.Piece(piece, line); },
          [&](int line, bool comment) { text.SkippedLine(line, comment); });
      text.Finish();
      bad = text.HadBadLines();
      return true;
    });
  if (state.userClash.empty() && read.result == io::ReadResult::Missing) state.userClash = UserFileClashOf(state);
  if (!state.userClash.empty()) {
    if (loaded) state.store.ClearLoadedUserValues();
    state.userLayer.state = LayerFileState::Unreadable;
    state.userLayer.reason = state.userClash + ": it is not read as the user's settings, and no save writes it";
    state.userLayer.skipped.clear();
    Report(state.userLayer.reason);
    return;
  }
  if (read.result == io::ReadResult::Ok) {
    for (const std::string& report : reports) Report(report);
    state.userLayer.state = LayerFileState::Read;
    state.userFile.AfterLoad(FileVersion{read.Identity(), read.hash}, bad);
    return;
  }
  if (loaded) state.store.ClearLoadedUserValues();
  if (read.result == io::ReadResult::Missing) return;
  state.userLayer.state = LayerFileState::Unreadable;
  state.userLayer.reason = ReadProblem(read.error);
  state.userLayer.skipped.clear();
  Report("cannot read " + state.userPath + ": " + state.userLayer.reason +
         "; it will not be overwritten, and settings changed now cannot be saved");
}

}  // namespace

std::string UserFileClashOf(const ZELSettingRepositoryState& state) {
  return UserFileClash(state.env, state.userPath, state.adminPaths, MandatoryLayerOf(state));
}

void LoadRepository(ZELSettingRepositoryState& state) {
  state.adminFiles.assign(state.adminPaths.size(), LayerFile{});
  state.adminLayers.resize(state.adminPaths.size());
  for (std::size_t layer = 0; layer < state.adminPaths.size(); ++layer) {
    FileRead read = ReadAdminFile(state.env, state.adminPaths[layer], static_cast<int>(layer));
    NoteAdminLayer(state.env, state.adminLayers[layer], state.adminPaths[layer],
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

Status UnreadableFile(std::string reason, bool newFailure) {
  if (newFailure) Report(reason);
  return {ZELSettingStatus_Failed, std::move(reason), Status::Telling::AlreadyReported};
}

Status RereadAdminLayer(ZELSettingRepositoryState& state, std::size_t layer) {
  const std::string& path = state.adminPaths[layer];
  LayerFile& known = state.adminFiles[layer];
  struct stat info;
  bool present = state.env.Stat(path.c_str(), &info) == 0;
  if (present && known.read == io::ReadResult::Ok && io::IdentityOf(info) == known.identity) return {};
  if (!present && errno == ENOENT && known.read == io::ReadResult::Missing) return {};
  FileRead read = ReadAdminFile(state.env, path, static_cast<int>(layer));
  // A file that cannot be read keeps the values last read from it: an error is no proof that
  // the administrator took them away.
  if (read.file.read == io::ReadResult::Failed) {
    const bool newFailure = known.failing != read.file.error;
    known.failing = read.file.error;
    std::string reason = read.parsed.reports.empty() ? std::string() : std::move(read.parsed.reports.front());
    if (known.read == io::ReadResult::Ok) reason += " (the values read before stay)";
    return UnreadableFile(std::move(reason), newFailure);
  }
  known.failing = 0;
  for (const std::string& report : read.parsed.reports) Report(report);
  {
    std::lock_guard<zel::ShortLock> memory(state.memory);
    state.store.ReplaceAdminLayer(static_cast<int>(layer), std::move(read.parsed.entries));
  }
  known = read.file;
  return {};
}

}  // namespace zel::settings
