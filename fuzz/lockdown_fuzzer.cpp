// libFuzzer target: sequences of an ordinary user's steps against a lockdown (lockdown_model.h).
#include "fuzz_target.h"
#include "lockdown_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zel::fuzz::AbortUnlessHolds(zel::fuzz::CheckLockdown(data, size));
}
