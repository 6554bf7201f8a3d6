// libFuzzer target: repository call sequences checked against the model (repository_ops_check.h).
#include "fuzz_target.h"
#include "repository_ops_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zel::fuzz::AbortUnlessHolds(zel::fuzz::CheckRepositoryOps(data, size));
}
