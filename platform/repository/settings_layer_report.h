// What loading found in each layer's file, for the inspection calls that explain and check use:
// whether it was read, missing or unreadable (and why), the bad lines it skipped with the key
// each names, and for an admin file the permissions that let others than its administrators
// change it. Recorded once, when the repository is opened, and read-only afterwards.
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

// Adds the bad lines of one file's text to report as the parser reports them, each with the key
// its line names.
class SkippedLineLog {
 public:
  SkippedLineLog(LayerReport& report, std::string_view text) : report_(report), text_(text) {}
  void Add(int line, const std::string& reason);

 private:
  LayerReport& report_;
  std::string_view text_;
  std::size_t offset_ = 0;  // where line lineAtOffset_ starts
  int lineAtOffset_ = 1;
};

// Why others than its administrators can change the admin file at path (status file) or its
// folder: writable by everyone; for the mandatory layer also owned by anyone but root or
// writable by a group other than root's. Empty when none can.
std::string UnsafePermissions(const std::string& path, const struct stat& file, bool mandatory);

// Records an admin file as read with its permissions; a mandatory file that is not safe is still
// applied, and reported once per process.
void NoteAdminFileRead(LayerReport& report, const std::string& path, const struct stat& file);

}  // namespace zel::settings
