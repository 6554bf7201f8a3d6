#include "settings_user_merge.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>

#include "settings_file_format.h"
#include "settings_read_support.h"
#include "settings_repository_state.h"

namespace zel::settings {

UserFileRead ReadUserFile(io::Env& env, const std::string& path, bool followLinks) {
  UserFileRead disk;
  bool skipped = false;
  disk.read = io::ReadSteadily(
      env, path, followLinks,
      [&](io::FileReader& reader) {
        disk.bytes.Clear();
        disk.kept = reader.Info().st_size <= kKeptFileLimit;
        std::string_view piece;
        while (reader.Next(piece)) {
          if (!disk.kept || (disk.bytes.empty() && reader.TakeSolePiece(disk.bytes))) continue;
          disk.bytes.Append(piece);
        }
        skipped = reader.SkippedAny();
        return true;
      },
      // A file shorter than the longest line the reader takes, in one piece taken without a copy;
      // a longer one in pieces, where the reader finds (and skips) lines over that limit as the
      // load's reads do.
      io::FileReader::kMaxLine - 1);
  // Bytes with a skipped line are not the file's: they cannot be spliced or parsed again.
  if (disk.read.result != io::ReadResult::Ok || skipped) {
    disk.kept = false;
    disk.bytes.Clear();
  }
  return disk;
}

namespace {

// A line's problem, for a report naming the file.
struct LineProblem {
  int line;
  std::string reason;
};

// A user file's entries, parsed outside the memory lock for the merge to apply under it: keys
// copied into one arena with their hashes, values, lines, and the bad lines in file order.
class ParsedUserText : public ParseVisitor {
 public:
  struct Parsed {
    std::uint64_t hash;
    Value value;
    std::size_t keyOffset;
    std::uint32_t line;
    std::uint16_t keyLength;
  };

  // Text of whole lines, whose first line is firstLine; returns the number of its last line.
  int Piece(std::string_view text, int firstLine) { return ParseSettingsText(text, FileKind::User, *this, firstLine); }
  // Room for the entries of text, read in one piece.
  void Expect(std::string_view text) { entries_.reserve(std::min(EntryLinesIn(text), kMostExpected)); }

  void Entry(std::string_view key, Value&& value, bool, int line) override {
    entries_.push_back(Parsed{HashKey(key), std::move(value), keys_.size(), static_cast<std::uint32_t>(line),
                              static_cast<std::uint16_t>(key.size())});
    keys_.append(key);
  }
  void BadLine(int line, std::string reason) override { badLines_.push_back(LineProblem{line, std::move(reason)}); }

  std::vector<Parsed>& Entries() { return entries_; }
  std::string_view KeyOf(const Parsed& entry) const {
    return std::string_view(keys_).substr(entry.keyOffset, entry.keyLength);
  }
  const std::vector<LineProblem>& BadLines() const { return badLines_; }

 private:
  // A file of bad lines that look like entries makes room for no more than this many at first.
  static constexpr std::size_t kMostExpected = std::size_t{1} << 20;
  std::string keys_;
  std::vector<Parsed> entries_;
  std::vector<LineProblem> badLines_;
};

// The kept bytes, or the file read again in pieces (checked like the first read, so that a file
// that changes during it is never half applied). False with errno when that read fails.
bool ParseUserFile(io::Env& env, const std::string& path, const UserFileRead& disk, ParsedUserText& parsed) {
  if (disk.kept) {
    parsed.Expect(disk.bytes);
    parsed.Piece(disk.bytes, 1);
    return true;
  }
  io::SteadyRead read = io::ReadSteadily(env, path, true, [&](io::FileReader& reader) {
    parsed = ParsedUserText();
    ParsePieces(
        reader, [&](std::string_view piece, int line) { return parsed.Piece(piece, line); },
        [&](int line, bool comment) {
          if (!comment) parsed.BadLine(line, LongLineReason());
        });
    return true;
  });
  if (read.result == io::ReadResult::Ok) return true;
  errno = read.error ? read.error : ENOENT;
  return false;
}

// Remembers the first line of each key seen in one file, to report later duplicates.
class FirstLines {
 public:
  explicit FirstLines(std::size_t keys) : lines_(keys, 0) {}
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

// Applies the parsed entries under the memory lock: the only part of a merge that readers wait
// for. Keys are found by the hashes computed outside, each key's index slot fetched a few entries
// ahead so that finding it does not wait for memory. Duplicates are found by key id.
MergeOutcome Apply(ZELSettingRepositoryState& state, ParsedUserText& parsed, std::vector<LineProblem>& duplicates) {
  constexpr std::size_t kAhead = 16;
  std::vector<ParsedUserText::Parsed>& entries = parsed.Entries();
  std::lock_guard<zel::ShortLock> memory(state.memory);
  SettingsStore& store = state.store;
  store.DropUnchanged();
  SettingsStore::DiskMerge merge(store);
  FirstLines lines(store.KeyCount());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + kAhead < entries.size()) store.PrefetchSlot(entries[i + kAhead].hash);
    ParsedUserText::Parsed& entry = entries[i];
    std::string_view key = parsed.KeyOf(entry);
    bool added;
    KeyId id = store.FindOrAdd(key, entry.hash, added);
    if (std::uint32_t first = lines.Seen(id, entry.line)) {
      duplicates.push_back(LineProblem{static_cast<int>(entry.line), DuplicateReason(key, first)});
      continue;
    }
    merge.Entry(id, std::move(entry.value), entry.line);
  }
  return MergeOutcome{merge.Finish(), !parsed.BadLines().empty() || !duplicates.empty()};
}

}  // namespace

bool MergeUserFile(ZELSettingRepositoryState& state, const std::string& path, const UserFileRead& disk,
                   MergeOutcome& outcome) {
  ParsedUserText parsed;
  if (!ParseUserFile(state.env, path, disk, parsed)) return false;
  std::vector<LineProblem> duplicates;
  outcome = Apply(state, parsed, duplicates);
  // The bad lines and the duplicates, each in file order: reported in the order of their lines.
  const std::vector<LineProblem>& bad = parsed.BadLines();
  std::vector<LineProblem> problems;
  problems.reserve(bad.size() + duplicates.size());
  std::merge(bad.begin(), bad.end(), duplicates.begin(), duplicates.end(), std::back_inserter(problems),
             [](const LineProblem& a, const LineProblem& b) { return a.line < b.line; });
  for (const LineProblem& problem : problems)
    Report(state.userPath + ":" + std::to_string(problem.line) + ": " + problem.reason);
  return true;
}

void ReportConflicts(ZELSettingRepositoryState& state, const std::vector<Conflict>& conflicts,
                     const std::string& file) {
  if (conflicts.empty()) return;
  std::vector<std::string> messages;
  {
    std::lock_guard<zel::ShortLock> memory(state.memory);
    auto text = [](const FileEntry& entry) {
      std::string out;
      if (entry.present)
        AppendValueText(out, entry.value);
      else
        out = "no entry";
      return out;
    };
    for (const Conflict& c : conflicts)
      messages.push_back(file + ": " + std::string(state.store.KeyOf(c.id)) + " was changed here to " + text(c.mine) +
                         " and in the file to " + text(c.theirs) + "; this session's value is kept");
  }
  for (const std::string& message : messages) Report(message);
}

}  // namespace zel::settings
