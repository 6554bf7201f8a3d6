// The workload's three-string lists as Qt holds them (QSettings and KConfig both take a QStringList).
#pragma once

#include <QString>
#include <QStringList>

#include "workload.h"

namespace zel::bench {

inline QStringList QtStringsOf(const Entry& entry) {
  QStringList list;
  for (const std::string& s : entry.strings) list.append(QString::fromStdString(s));
  return list;
}

}  // namespace zel::bench
