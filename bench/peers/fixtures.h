// The files every row starts from: per store and size one master file holding the workload in
// that store's own format, written once per run through the store's own writer and checked by
// reading every double back, bit for bit, through the store.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "scratch.h"
#include "workload.h"

namespace zel::bench {

const Workload& WorkloadOf(std::size_t n);

// The master file of store S with n keys; empty when it could not be written or read back.
template <class S>
const std::string& MasterFile(std::size_t n) {
  static std::map<std::size_t, std::string> masters;
  auto found = masters.find(n);
  if (found != masters.end()) return found->second;
  const Workload& workload = WorkloadOf(n);
  std::string path = ScratchFolder("masters") + "/" + S::kName + "-" + std::to_string(n) + S::kExtension;
  bool ok = S::Write(workload, path);
  if (ok) {
    S store;
    ok = store.Open(path);
    for (const Entry& entry : workload.entries)
      if (ok && entry.kind == ValueKind::Double) ok = store.Get(S::MakeKey(entry.key)) == entry.number;
  }
  return masters.emplace(n, ok ? path : std::string()).first->second;
}

}  // namespace zel::bench
