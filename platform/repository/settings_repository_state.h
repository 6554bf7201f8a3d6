// What one repository holds: its files, its values in memory and what it knows of its user
// file on disk. The memory lock guards the store and is never held during file I/O (it is
// taken on every read, so it is a short lock); the save lock lets one save of the repository
// run at a time and guards the disk fields.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "admin_file_edit.h"
#include "settings_file_io.h"
#include "settings_layer_report.h"
#include "settings_store.h"
#include "short_lock.h"

struct ZELSettingRepositoryState {
  std::string name;
  std::string userFolder;
  std::string userPath;
  std::vector<std::string> adminPaths;  // most authoritative first
  // What loading found in each layer's file (beside adminPaths), for explain and check.
  std::vector<zel::settings::LayerReport> adminLayers;
  zel::settings::LayerReport userLayer;

  zel::ShortLock memory;
  zel::settings::SettingsStore store;

  std::mutex saving;
  zel::io::FileIdentity diskIdentity;  // of the user file as this process last read or wrote it
  std::uint64_t diskHash = 0;          // ContentHash of its bytes then
  bool diskKnown = false;              // the store holds exactly that file's content
  bool diskHasBadLines = false;        // that content had bad lines (keep a copy before rewriting)
  bool diskWrittenHere = false;        // that content is text this process wrote (sorted, one line a key)
  bool userUnreadable = false;         // the user file exists but could not be read: never overwrite
  bool temporariesSwept = false;       // a save looked for temporary files that killed saves left
};

namespace zel::settings {

// Reads the admin files and the user file into a new state (problems are reported).
void LoadRepository(ZELSettingRepositoryState& state);

// Parses user-file text into the store: on load, or merged with this process's changes on save.
// Reports bad lines and duplicates as "path:line: reason". True when there were bad lines.
// Without merge the store must hold no user value yet (a key that has one is a duplicate).
bool LoadUserText(ZELSettingRepositoryState& state, const std::string& text, bool merge);

// Saves the user layer; 0 or non-zero (the reason is reported).
long SaveUserLayer(ZELSettingRepositoryState& state);

// Edits a file under its lock file and replaces it atomically, as a save does (for tools
// editing admin files): edit gets the current content (null when there is no file) and fills
// the new one, or returns false with the reason. options (admin_file_edit.h) say whether links
// are followed, a new file's mode and how the lock file is shared. 0, or non-zero with the
// reason in error.
using FileEdit = std::function<bool(const std::string* current, std::string& replacement, std::string& error)>;
long EditFileContent(const std::string& path, const FileEdit& edit, std::string& error,
                     const EditOptions& options = EditOptions());

// A hash of a file's bytes, to tell whether it changed since this process read or wrote it.
std::uint64_t ContentHash(const std::string& bytes) noexcept;

// Reports "message" through the diagnostic sink.
void Report(const std::string& message);

}  // namespace zel::settings
