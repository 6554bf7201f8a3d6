// KDE's KConfig on one file (SimpleConfig: no cascade, no globals), values in one group through
// KConfigGroup, sync() to save (a locked, merged, atomic rewrite through QSaveFile).
#pragma once

#include <KConfig>
#include <KConfigGroup>
#include <QString>
#include <memory>
#include <string>

#include "qt_strings.h"
#include "workload.h"

namespace zel::bench {

// Adapts KConfig to the interface the benchmark's stores share. Write uses a local KConfig that
// goes away on return, while Open creates the one that Get, Set and Save use, so Open must come
// before them. Set changes the entry in memory and Save passes the changes to the file. group_
// points into config_.
class KConfigStore {
 public:
  static constexpr const char* kName = "KConfig";
  static constexpr const char* kExtension = ".rc";
  using Key = std::string;
  static Key MakeKey(const std::string& key) { return key; }

  static bool Write(const Workload& workload, const std::string& path) {
    KConfig config(QString::fromStdString(path), KConfig::SimpleConfig);
    KConfigGroup group(&config, kGroup);
    for (const Entry& entry : workload.entries) {
      const char* key = entry.key.c_str();
      switch (entry.kind) {
        case ValueKind::Double: group.writeEntry(key, entry.number); break;
        case ValueKind::Int: group.writeEntry(key, entry.integer); break;
        case ValueKind::StringList: group.writeEntry(key, QtStringsOf(entry)); break;
      }
    }
    return config.sync();
  }

  bool Open(const std::string& path) {
    config_ = std::make_unique<KConfig>(QString::fromStdString(path), KConfig::SimpleConfig);
    group_ = KConfigGroup(config_.get(), kGroup);
    return true;
  }
  // The 0.0 is the result for a missing key, and its type makes readEntry convert the text to a
  // double.
  double Get(const Key& key) const { return group_.readEntry(key.c_str(), 0.0); }
  void Set(const Key& key, double value) { group_.writeEntry(key.c_str(), value); }
  bool Save() { return config_->sync(); }

 private:
  static constexpr const char* kGroup = "Velmora";
  std::unique_ptr<KConfig> config_;
  // Declared after config_ so that it is destroyed before the KConfig it refers to.
  KConfigGroup group_;
};

}  // namespace zel::bench
