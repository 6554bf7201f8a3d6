/*
 * Builds the workload of each size on first request and returns the same object from then on.
 */
#include "fixtures.h"

#include <memory>

namespace zel::bench {

const Workload& WorkloadOf(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Workload>> workloads;
  std::unique_ptr<Workload>& workload = workloads[n];
  if (!workload) workload = std::make_unique<Workload>(MakeWorkload(n));
  return *workload;
}

}  // namespace zel::bench
