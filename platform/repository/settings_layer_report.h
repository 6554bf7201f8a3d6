// What loading found in each layer's file, for the inspection calls that explain and check use:
// whether it was read, missing or unreadable (and why), the bad lines it skipped with the key
// each names, and for an admin file the permissions that let others than its administrators
// change it. Recorded once, when the repository is opened, and read-only afterwards (a later
// reread of a changed admin file at a save does not change it).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "settings_locations.h"

namespace zel::settings {

enum class LayerFileState { Missing, Unreadable, Read };

struct SkippedLine {
  int line;
  std::string key;  // the key the line names; empty when it names none
  std::string reason;
};

struct LayerReport {
  AdminLayerKind kind = AdminLayerKind::Named;  // of an admin layer
  LayerFileState state = LayerFileState::Missing;
  std::string reason;  // why an unreadable file could not be read
  std::string unsafe;  // why others can change an admin file ("; "-separated); empty when none can
  std::vector<SkippedLine> skipped;
};

// The key a line of a settings file names, good line or bad: its first word up to a blank or
// '=', when that is a valid key; empty otherwise.
std::string_view KeyNamedBy(std::string_view line);

// Adds the bad lines of a file to skipped as the parser reports them, each with the key its
// line names: the file is parsed a piece of whole lines at a time, and Piece tells which.
class SkippedLineLog {
 public:
  explicit SkippedLineLog(std::vector<SkippedLine>& skipped) : skipped_(skipped) {}
  // The text now being parsed, whose first line is firstLine, until EndPiece (the reader may
  // reuse its memory then): lines reported meanwhile outside a piece name no key.
  void Piece(std::string_view text, int firstLine);
  void EndPiece() { text_ = {}; }
  void Add(int line, const std::string& reason);

 private:
  std::vector<SkippedLine>& skipped_;
  std::string_view text_;
  std::size_t offset_ = 0;  // where line lineAtOffset_ starts in text_
  int firstLine_ = 1;
  int lineAtOffset_ = 1;
};

// Why others than its administrators can change the admin file at path (status file) or its
// folder: writable by everyone; for the mandatory layer also owned by anyone but root or
// writable by a group other than root's. Empty when none can.
std::string UnsafePermissions(io::Env& env, const std::string& path, const struct stat& file, bool mandatory);

// Records how an admin layer's file was read, with its skipped lines; a file that was read has
// its permissions judged, and a mandatory one that is not safe is still applied, and reported
// once per process.
void NoteAdminLayer(io::Env& env, LayerReport& report, const std::string& path, LayerFileState state,
                    std::string problem, std::vector<SkippedLine> skipped);

}  // namespace zel::settings
