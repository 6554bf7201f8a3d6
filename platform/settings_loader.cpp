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

class UserFileVisitor : public ParseVisitor {
 public:
  UserFileVisitor(ZELSettingRepositoryState& state, bool merge) : state_(state), merge_(state.store), merging_(merge) {}

  void Entry(std::string_view key, Value&& value, bool, int line) override {
    KeyId id = state_.store.FindOrAdd(key);
    if (std::uint32_t first = lines_.Seen(id, static_cast<std::uint32_t>(line))) {
      BadLine(line, "duplicate key '" + std::string(key) + "' (first at line " + std::to_string(first) + ")");
      return;
    }
    if (merging_)
      merge_.Entry(key, std::move(value), static_cast<std::uint32_t>(line));
    else
      state_.store.LoadUserValue(id, std::move(value), static_cast<std::uint32_t>(line));
  }

  void BadLine(int line, std::string reason) override {
    bad_ = true;
    Report(state_.userPath + ":" + std::to_string(line) + ": " + reason);
  }

  void Finish() {
    if (merging_) merge_.Finish();
  }
  bool bad() const { return bad_; }

 private:
  ZELSettingRepositoryState& state_;
  SettingsStore::DiskMerge merge_;
  bool merging_;
  FirstLines lines_;
  bool bad_ = false;
};

class AdminFileVisitor : public ParseVisitor {
 public:
  AdminFileVisitor(ZELSettingRepositoryState& state, int layer) : state_(state), layer_(layer) {}

  void Entry(std::string_view key, Value&& value, bool locked, int line) override {
    KeyId id = state_.store.FindOrAdd(key);
    if (std::uint32_t first = lines_.Seen(id, static_cast<std::uint32_t>(line))) {
      BadLine(line, "duplicate key '" + std::string(key) + "' (first at line " + std::to_string(first) + ")");
      return;
    }
    state_.store.AddAdminEntry(id, AdminEntry{layer_, line, locked, std::move(value)});
  }

  void BadLine(int line, std::string reason) override {
    Report(state_.adminPaths[static_cast<std::size_t>(layer_)] + ":" + std::to_string(line) + ": " + reason);
  }

 private:
  ZELSettingRepositoryState& state_;
  int layer_;
  FirstLines lines_;
};

// A rough count of entries, so that a large file is loaded without rehashing.
std::size_t LineCount(const std::string& text) {
  std::size_t lines = 1;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++lines) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));  // NOLINT: a search
    if (!p) break;
    ++p;
  }
  return lines;
}

}  // namespace

bool LoadUserText(ZELSettingRepositoryState& state, const std::string& text, bool merge) {
  std::size_t lines = LineCount(text);
  if (state.store.KeyCount() < lines) state.store.Reserve(lines + state.store.KeyCount(), text.size() / 2);
  UserFileVisitor visitor(state, merge);
  ParseSettingsText(text, FileKind::User, visitor);
  visitor.Finish();
  return visitor.bad();
}

void LoadRepository(ZELSettingRepositoryState& state) {
  std::string text;
  for (std::size_t layer = 0; layer < state.adminPaths.size(); ++layer) {
    const std::string& path = state.adminPaths[layer];
    switch (io::ReadWholeFile(path, text, nullptr)) {
      case io::ReadResult::Ok: {
        AdminFileVisitor visitor(state, static_cast<int>(layer));
        ParseSettingsText(text, FileKind::Admin, visitor);
        break;
      }
      case io::ReadResult::Missing: break;  // no admin file in this folder: nothing to apply
      case io::ReadResult::Failed:
        Report("cannot read admin settings " + path + ": " + std::strerror(errno) +
               "; its values and locks are not applied");
        break;
    }
  }
  io::FileIdentity identity;
  switch (io::ReadWholeFile(state.userPath, text, &identity)) {
    case io::ReadResult::Ok:
      state.diskHasBadLines = LoadUserText(state, text, false);
      state.diskIdentity = identity;
      state.diskHash = ContentHash(text);
      state.diskKnown = true;
      break;
    case io::ReadResult::Missing: break;
    case io::ReadResult::Failed:
      state.userUnreadable = true;
      Report("cannot read " + state.userPath + ": " + std::strerror(errno) +
             "; it will not be overwritten, and settings changed now cannot be saved");
      break;
  }
}

}  // namespace zel::settings
