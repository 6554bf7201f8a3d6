// GLib's GKeyFile, values in one group, g_key_file_save_to_file() to save (an atomic rewrite
// through g_file_set_contents; no lock, no merge with other writers).
#pragma once

#include <glib.h>

#include <string>

#include "workload.h"

namespace zel::bench {

// Adapts one GKeyFile to the interface the benchmark's stores share. Write fills a temporary store
// from the workload and saves it. Open loads a file into file_, Get and Set then work on that copy
// in memory, and Save writes it all to path_, which Open or Write must have set first. The object
// owns file_ and frees it once, so copying is disabled.
class GKeyFileStore {
 public:
  static constexpr const char* kName = "GKeyFile";
  static constexpr const char* kExtension = ".keyfile";
  using Key = std::string;
  static Key MakeKey(const std::string& key) { return key; }

  GKeyFileStore() : file_(g_key_file_new()) {}
  ~GKeyFileStore() { g_key_file_free(file_); }
  GKeyFileStore(const GKeyFileStore&) = delete;
  GKeyFileStore& operator=(const GKeyFileStore&) = delete;

  static bool Write(const Workload& workload, const std::string& path) {
    GKeyFileStore store;
    for (const Entry& entry : workload.entries) {
      const char* key = entry.key.c_str();
      switch (entry.kind) {
        case ValueKind::Double: g_key_file_set_double(store.file_, kGroup, key, entry.number); break;
        case ValueKind::Int: g_key_file_set_integer(store.file_, kGroup, key, entry.integer); break;
        case ValueKind::StringList: {
          // The array only borrows the entry's strings for this call; the entry must hold at least
          // three.
          const gchar* const list[] = {entry.strings[0].c_str(), entry.strings[1].c_str(), entry.strings[2].c_str()};
          g_key_file_set_string_list(store.file_, kGroup, key, list, 3);
          break;
        }
      }
    }
    // Save takes its target from path_, so this must come first.
    store.path_ = path;
    return store.Save();
  }

  bool Open(const std::string& path) {
    path_ = path;
    return g_key_file_load_from_file(file_, path.c_str(), G_KEY_FILE_NONE, nullptr);
  }
  // With no error argument, a missing or unparsable key reads as 0.0.
  double Get(const Key& key) const { return g_key_file_get_double(file_, kGroup, key.c_str(), nullptr); }
  void Set(const Key& key, double value) { g_key_file_set_double(file_, kGroup, key.c_str(), value); }
  bool Save() { return g_key_file_save_to_file(file_, path_.c_str(), nullptr); }

 private:
  static constexpr const char* kGroup = "Velmora";
  GKeyFile* file_;
  std::string path_;
};

}  // namespace zel::bench
