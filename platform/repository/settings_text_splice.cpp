#include "settings_text_splice.h"

#include <algorithm>
#include <cstring>

#include "settings_file_format.h"

namespace zel::settings {

namespace {

// The key of the line that starts at `at` in text: its bytes up to the blank after it.
std::string_view LineKeyAt(std::string_view text, std::size_t at) noexcept {
  std::size_t end = at;
  while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
  return text.substr(at, end - at);
}

// Where the line after the one that starts at `at` starts (the text's size after its last line).
std::size_t NextLineStart(std::string_view text, std::size_t at) noexcept {
  const void* newline = std::memchr(text.data() + at, '\n', text.size() - at);  // NOLINT: a search
  return newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1 : text.size();
}

// The start of the line that holds byte `at`, not before `floor` (itself a line start).
std::size_t LineStartOf(std::string_view text, std::size_t at, std::size_t floor) noexcept {
  while (at > floor && text[at - 1] != '\n') --at;
  return at;
}

// In text, sorted lines of one key each, the first line at or after `from` (a line start) whose
// key is not below key. It gallops first, so that the search costs the log of the distance
// travelled, not of the whole text: many changes cost little more than one pass over the lines.
std::size_t FirstLineNotBelow(std::string_view text, std::size_t from, std::string_view key) noexcept {
  // Every line that starts before lo has a smaller key; the line at hi (if any) does not.
  std::size_t lo = from, hi = text.size();
  for (std::size_t step = 128; lo + step < hi; step *= 2) {
    std::size_t probe = LineStartOf(text, lo + step, lo);
    if (LineKeyAt(text, probe) < key) {
      lo = NextLineStart(text, probe);
    } else {
      hi = probe;
      break;
    }
  }
  while (lo < hi) {
    std::size_t probe = LineStartOf(text, lo + (hi - lo) / 2, lo);
    if (LineKeyAt(text, probe) < key)
      lo = NextLineStart(text, probe);
    else
      hi = probe;
  }
  return lo;
}

}  // namespace

void PieceText::Keep(std::string_view run) {
  if (run.size() >= kShareAtLeast)
    Share(run);
  else
    own_.append(run);
}

void PieceText::Share(std::string_view run) {
  if (run.empty()) return;
  if (own_.size() > ownInRuns_) runs_.push_back(Run{nullptr, own_.size() - ownInRuns_});
  ownInRuns_ = own_.size();
  runs_.push_back(Run{run.data(), run.size()});
}

std::size_t PieceText::size() const noexcept {
  std::size_t size = own_.size();
  for (const Run& run : runs_)
    if (run.shared) size += run.size;
  return size;
}

std::string PieceText::ToString() const {
  std::string text;
  text.reserve(size());
  ForEach([&](std::string_view piece) { text.append(piece); });
  return text;
}

PieceText SpliceSortedText(std::string_view file, const std::vector<SplicedEntry>& changed) {
  PieceText out;
  std::string& own = out.Own();
  own.reserve(std::min(file.size(), PieceText::kShareAtLeast) + changed.size() * 64);
  own.append(kFileHeader);
  if (file.substr(0, kFileHeader.size()) == kFileHeader) file.remove_prefix(kFileHeader.size());
  auto copy = [&](std::size_t from, std::size_t to) {
    out.Keep(file.substr(from, to - from));
    if (to > from && file[to - 1] != '\n') own += '\n';  // a last line without its newline
  };
  std::size_t done = 0;
  for (const SplicedEntry& entry : changed) {
    std::size_t at = FirstLineNotBelow(file, done, entry.key);
    copy(done, at);
    done = at;
    if (at < file.size() && LineKeyAt(file, at) == entry.key) done = NextLineStart(file, at);  // the key's old line
    if (entry.value) AppendEntryLine(own, entry.key, *entry.value);                            // none when removed
  }
  copy(done, file.size());
  return out;
}

}  // namespace zel::settings
