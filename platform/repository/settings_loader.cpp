#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ZELSettingDiagnostics.h"
#include "settings_file_format.h"
#include "settings_repository_state.h"

namespace zel::settings {

void Report(const std::string& message) { ZELReportDiagnostic(message.c_str()); }

std::uint64_t ContentHash(const std::string& bytes) noexcept {
  // Sixteen independent lanes of 8 bytes: each lane's multiplication waits for that lane's last
  // one, so with this many in flight the multiplier, not their latency, sets the pace (about twice
  // the speed of four lanes). Each lane is a chain of bijections, so reordered words or lanes
  // change the result. The value is only compared in memory, never stored: it may change freely.
  constexpr std::size_t kLanes = 16;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t lanes[kLanes];
  for (std::size_t lane = 0; lane < kLanes; ++lane) lanes[lane] = (lane + 1) * 0x9E3779B97F4A7C15ull ^ n;
  std::size_t i = 0;
  for (; i + 8 * kLanes <= n; i += 8 * kLanes)
    for (std::size_t lane = 0; lane < kLanes; ++lane)
      lanes[lane] = detail::Mix(lanes[lane], detail::Load8(p + i + 8 * lane));
  std::uint64_t h = HashKey(std::string_view(p + i, n - i));
  for (std::uint64_t lane : lanes) h = detail::Mix(h, lane);
  return h;
}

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

std::string DuplicateReason(std::string_view key, std::uint32_t first) {
  return "duplicate key '" + std::string(key) + "' (first at line " + std::to_string(first) + ")";
}

class UserFileVisitor : public ParseVisitor {
 public:
  // log, when given, records the bad lines for explain and check.
  UserFileVisitor(ZELSettingRepositoryState& state, bool merge, SkippedLineLog* log = nullptr)
      : state_(state), merge_(state.store), merging_(merge), log_(log) {}

  void Entry(std::string_view key, Value&& value, bool, int line) override {
    if (merging_) {
      KeyId id = state_.store.FindOrAdd(key);
      if (std::uint32_t first = lines_.Seen(id, static_cast<std::uint32_t>(line)))
        return BadLine(line, DuplicateReason(key, first));
      merge_.Entry(key, std::move(value), static_cast<std::uint32_t>(line));
      return;
    }
    // The slot of a key is mostly not in cache: hash it now and add it a few entries later.
    std::uint64_t hash = HashKey(key);
    state_.store.PrefetchSlot(hash);
    if (queued_ == kAhead) Add(queue_[first_]);
    queue_[(first_ + queued_) % kAhead] = Queued{key, hash, std::move(value), static_cast<std::uint32_t>(line)};
    if (queued_ == kAhead)
      first_ = (first_ + 1) % kAhead;
    else
      ++queued_;
  }

  void BadLine(int line, std::string reason) override {
    AddQueued();  // reports stay in the order of their lines
    bad_ = true;
    if (log_) log_->Add(line, reason);
    Report(state_.userPath + ":" + std::to_string(line) + ": " + reason);
  }

  void Finish() {
    AddQueued();
    if (merging_) merge_.Finish();
  }
  bool bad() const { return bad_; }

 private:
  struct Queued {
    std::string_view key;
    std::uint64_t hash;
    Value value;
    std::uint32_t line;
  };
  static constexpr std::size_t kAhead = 8;

  // A load fills a store that holds no user value yet, so a key that already has one stood on
  // an earlier line of this file: a duplicate, whatever the admin layers hold.
  void Add(Queued& entry) {
    bool added;
    KeyId id = state_.store.FindOrAdd(entry.key, entry.hash, added);
    if (!added && state_.store.UserValue(id)) {
      bad_ = true;
      std::string reason = DuplicateReason(entry.key, state_.store.UserLine(id));
      if (log_) log_->Add(static_cast<int>(entry.line), reason);
      Report(state_.userPath + ":" + std::to_string(entry.line) + ": " + reason);
      return;
    }
    state_.store.LoadUserValue(id, std::move(entry.value), entry.line);
  }

  void AddQueued() {
    for (; queued_ > 0; --queued_, first_ = (first_ + 1) % kAhead) Add(queue_[first_]);
    first_ = 0;
  }

  ZELSettingRepositoryState& state_;
  SettingsStore::DiskMerge merge_;
  bool merging_;
  FirstLines lines_;  // when merging: the store already holds user values
  SkippedLineLog* log_;
  Queued queue_[kAhead];
  std::size_t first_ = 0;
  std::size_t queued_ = 0;
  bool bad_ = false;
};

class AdminFileVisitor : public ParseVisitor {
 public:
  AdminFileVisitor(ZELSettingRepositoryState& state, int layer, std::string_view text)
      : state_(state), layer_(layer), log_(state.adminLayers[static_cast<std::size_t>(layer)], text) {}

  void Entry(std::string_view key, Value&& value, bool locked, int line) override {
    KeyId id = state_.store.FindOrAdd(key);
    if (std::uint32_t first = lines_.Seen(id, static_cast<std::uint32_t>(line)))
      return BadLine(line, DuplicateReason(key, first));
    state_.store.AddAdminEntry(id, AdminEntry{layer_, line, locked, std::move(value)});
  }

  void BadLine(int line, std::string reason) override {
    log_.Add(line, reason);
    Report(state_.adminPaths[static_cast<std::size_t>(layer_)] + ":" + std::to_string(line) + ": " + reason);
  }

 private:
  ZELSettingRepositoryState& state_;
  int layer_;
  FirstLines lines_;
  SkippedLineLog log_;
};

// The lines of text, the most entries it can hold: a large file is then loaded without
// growing the index. Sixteen bytes at a time, in byte counters summed before they can overflow.
std::size_t LineCount(std::string_view text) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  Bytes newline = {};
  newline += '\n';
  const char* p = text.data();
  std::size_t n = text.size();
  std::size_t lines = 1;
  std::size_t i = 0;
  while (n - i >= 16) {
    Bytes counts = {};
    std::size_t blockEnd = std::min(n, i + 16 * 255);
    for (; i + 16 <= blockEnd; i += 16) {
      Bytes bytes;
      std::memcpy(&bytes, p + i, 16);
      counts -= reinterpret_cast<Bytes>(bytes == newline);  // all ones where equal
    }
    for (int lane = 0; lane < 16; ++lane) lines += counts[lane];
  }
  for (; i < n; ++i) lines += p[i] == '\n';
  return lines;
}

}  // namespace

namespace {

bool ParseUserText(ZELSettingRepositoryState& state, const std::string& text, bool merge, SkippedLineLog* log) {
  std::size_t lines = LineCount(text);
  // Room for every key the text can hold, besides those known, so that the key arena is not
  // copied to a larger block midway; what stays unused is never touched.
  if (state.store.KeyCount() < lines)
    state.store.Reserve(lines + state.store.KeyCount(), text.size() + state.store.KeyCount() * kMaxKeyLength);
  UserFileVisitor visitor(state, merge, log);
  ParseSettingsText(text, FileKind::User, visitor);
  visitor.Finish();
  return visitor.bad();
}

}  // namespace

bool LoadUserText(ZELSettingRepositoryState& state, const std::string& text, bool merge) {
  return ParseUserText(state, text, merge, nullptr);
}

void LoadRepository(ZELSettingRepositoryState& state) {
  std::string text;
  state.adminLayers.resize(state.adminPaths.size());
  for (std::size_t layer = 0; layer < state.adminPaths.size(); ++layer) {
    const std::string& path = state.adminPaths[layer];
    LayerReport& report = state.adminLayers[layer];
    struct stat info;
    switch (io::ReadWholeFile(path, text, nullptr, &info)) {
      case io::ReadResult::Ok: {
        NoteAdminFileRead(report, path, info);
        AdminFileVisitor visitor(state, static_cast<int>(layer), text);
        ParseSettingsText(text, FileKind::Admin, visitor);
        break;
      }
      case io::ReadResult::Missing: break;  // no admin file in this folder: nothing to apply
      case io::ReadResult::Failed:
        report.state = LayerFileState::Unreadable;
        report.reason = std::strerror(errno);
        Report("cannot read admin settings " + path + ": " + report.reason + "; its values and locks are not applied");
        break;
    }
  }
  io::FileIdentity identity;
  switch (io::ReadWholeFile(state.userPath, text, &identity)) {
    case io::ReadResult::Ok: {
      state.userLayer.state = LayerFileState::Read;
      SkippedLineLog log(state.userLayer, text);
      state.diskHasBadLines = ParseUserText(state, text, false, &log);
      state.diskIdentity = identity;
      state.diskHash = ContentHash(text);
      state.diskKnown = true;
      break;
    }
    case io::ReadResult::Missing: break;
    case io::ReadResult::Failed:
      state.userUnreadable = true;
      state.userLayer.state = LayerFileState::Unreadable;
      state.userLayer.reason = std::strerror(errno);
      Report("cannot read " + state.userPath + ": " + state.userLayer.reason +
             "; it will not be overwritten, and settings changed now cannot be saved");
      break;
  }
}

}  // namespace zel::settings
