// Qt's QSettings in INI format, used as an application would: one QSettings object on the
// file, values through QVariant, sync() to save (a locked, atomic rewrite through QSaveFile).
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <string>

#include "qt_strings.h"
#include "workload.h"

namespace zel::bench {

// Adapts QSettings to the interface the benchmark's stores share. Write uses a local QSettings
// object, while Open creates the one that Get, Set and Save work on, so Open must come first. Keys
// are QStrings made once by MakeKey, which keeps the conversion from std::string out of Get and
// Set.
class QSettingsStore {
 public:
  static constexpr const char* kName = "QSettings";
  static constexpr const char* kExtension = ".ini";
  using Key = QString;
  static Key MakeKey(const std::string& key) { return QString::fromStdString(key); }

  static bool Write(const Workload& workload, const std::string& path) {
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    for (const Entry& entry : workload.entries) {
      const QString key = MakeKey(entry.key);
      switch (entry.kind) {
        case ValueKind::Double: settings.setValue(key, entry.number); break;
        case ValueKind::Int: settings.setValue(key, entry.integer); break;
        case ValueKind::StringList: settings.setValue(key, QtStringsOf(entry)); break;
      }
    }
    // sync() returns nothing, so a failed write shows only in status(), which must be read
    // afterwards.
    settings.sync();
    return settings.status() == QSettings::NoError;
  }

  bool Open(const std::string& path) {
    settings_ = std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
    return settings_->status() == QSettings::NoError;
  }
  // A missing key yields an invalid QVariant, which converts to 0.0.
  double Get(const Key& key) const { return settings_->value(key).toDouble(); }
  // Changes the value held by QSettings; Save forces it out to the file.
  void Set(const Key& key, double value) { settings_->setValue(key, value); }
  bool Save() {
    settings_->sync();
    return settings_->status() == QSettings::NoError;
  }

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace zel::bench
