// libFuzzer target: the settings file parser on arbitrary bytes (settings_text_check.h).
#include "fuzz_target.h"
#include "settings_text_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zel::fuzz::AbortUnlessHolds(zel::fuzz::CheckSettingsText(data, size));
}
