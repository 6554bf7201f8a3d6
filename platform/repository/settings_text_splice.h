// Splicing changed entries into a settings file's text as this library writes it (its header,
// then one line per key, keys sorted): the lines between two changed keys are kept where they
// are, as runs of the old text that the save writes from there, and each changed key's place is
// found by a search, so that many changes cost little more than one pass over the lines and one
// change costs no copy of the file. The result is exactly the text a full rewrite gives, as long
// as every line of a key not among the changes says what that key holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings_value.h"

namespace zel::settings {

// A text made of runs of another text, left where they are (which must outlive this), and of
// bytes of its own, in order.
class PieceText {
 public:
  PieceText() = default;
  explicit PieceText(std::string_view whole) { Share(whole); }
  // A run shorter than this is copied: each run is one more write of the save.
  static constexpr std::size_t kShareAtLeast = 64 << 10;
  void Keep(std::string_view run);
  void Share(std::string_view run);
  // Bytes of its own are appended here.
  std::string& Own() noexcept { return own_; }
  std::size_t size() const noexcept;
  // Calls piece(std::string_view) for each piece in order.
  template <class Piece>
  void ForEach(Piece&& piece) const {
    std::size_t owned = 0;
    for (const Run& run : runs_) {
      if (run.shared) {
        piece(std::string_view(run.shared, run.size));
      } else {
        piece(std::string_view(own_).substr(owned, run.size));
        owned += run.size;
      }
    }
    if (owned < own_.size()) piece(std::string_view(own_).substr(owned));
  }
  std::string ToString() const;

 private:
  struct Run {
    const char* shared;  // null: the next bytes of own_
    std::size_t size;
  };
  std::vector<Run> runs_;
  std::string own_;
  std::size_t ownInRuns_ = 0;  // own_'s bytes that runs_ already lists
};

struct SplicedEntry {
  std::string_view key;
  const Value* value;  // null: the key's line goes
};

// changed: sorted by key, each key once. The result keeps runs of file.
PieceText SpliceSortedText(std::string_view file, const std::vector<SplicedEntry>& changed);

}  // namespace zel::settings
