// Taking in what the user file holds now, as a save or a refresh does: the file is read steadily
// and parsed outside the memory lock, then applied to the store in one hold of it, so that readers
// on other threads wait only for the apply (never for the parse of a large file) and never see
// half a file. Keys this process changed keep its value; every other key follows the file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "settings_file_reader.h"
#include "settings_store.h"
#include "settings_user_file_record.h"

struct ZELSettingRepositoryState;

namespace zel::settings {

// The user file read whole and steadily, with, up to kKeptFileLimit, its bytes (not kept when a
// line had to be skipped: then they are not the file's). A save reads the target it resolved,
// without following links.
inline constexpr off_t kKeptFileLimit = 64 << 20;
struct UserFileRead {
  io::SteadyRead read;
  bool kept = false;
  io::ByteBuffer bytes;
  FileVersion Version() const { return FileVersion{read.Identity(), read.hash}; }
};
UserFileRead ReadUserFile(io::Env& env, const std::string& path, bool followLinks = true);

// Merges the user file at path, as ReadUserFile read it, into the store: keys set back to what
// the file held are no change first, so that the file decides them. From the bytes kept, or, for a
// file too large to keep, from a second steady read. Bad lines and duplicates are reported,
// naming the user file. False when the second read fails (errno set); the store is untouched then.
struct MergeOutcome {
  std::vector<Conflict> conflicts;
  bool badLines = false;
};
bool MergeUserFile(ZELSettingRepositoryState& state, const std::string& path, const UserFileRead& disk,
                   MergeOutcome& outcome);

// "key: this session's value ..., the file ... holds ...", for each conflict a merge found.
void ReportConflicts(ZELSettingRepositoryState& state, const std::vector<Conflict>& conflicts, const std::string& file);

}  // namespace zel::settings
