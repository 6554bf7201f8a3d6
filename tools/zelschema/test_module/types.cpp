// Calls of the generated accessors with the key's own type (ZEL_RIGHT_TYPES: this compiles), or
// each with another type (ZEL_WRONG_*: each of them must not compile).
#if __has_include("TestModule.schema.h")
#include "TestModule.schema.h"

namespace keys = checked::keys;

void Calls(ZELSettingRepository* repository);
void Calls(ZELSettingRepository* repository) {
#if defined(ZEL_RIGHT_TYPES)
  double spacing = 0;
  keys::Spacing.Read(repository, spacing);
  keys::Spacing.Write(repository, 1.5);
  keys::Mode.Write(repository, keys::ModeChoice::on);
  double spacings[3];
  keys::Spacings.Get(repository, spacings);
  keys::Style.Write(repository, ZELUnicodeString("solid"));
#elif defined(ZEL_WRONG_read)
  int spacing = 0;
  keys::Spacing.Read(repository, spacing);  // an int from a double key
#elif defined(ZEL_WRONG_write)
  keys::Spacing.Write(repository, 1);  // an int into a double key
#elif defined(ZEL_WRONG_choice)
  keys::Mode.Write(repository, 1);  // a number where the key names its choices
#elif defined(ZEL_WRONG_length)
  double spacings[2];
  keys::Spacings.Get(repository, spacings);  // two values of a key that holds three
#elif defined(ZEL_WRONG_string)
  keys::Style.Write(repository, 2.0);  // a number into a string key
#endif
}
#endif

int main() { return 0; }
