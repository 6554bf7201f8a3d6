// A consumer built with another configuration of the standard library than the libraries were
// (.ci/package-check compiles it with -D_GLIBCXX_USE_CXX11_ABI=0 -D_GLIBCXX_DEBUG, where
// std::string and std::vector have other sizes and layouts). It keeps every public class that
// callers hold by value between guard bytes on its stack, lets the libraries fill, copy and grow
// them, and checks that the values arrive and that no guard byte changed.
//   ZEL_ADMIN_SETTINGS_PATH: a folder whose Velmora.settings locks AbiLabel to a long string.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELRawCollint.h"
#include "ZELSettingInfo.h"
#include "ZELSettingKey.h"
#include "ZELSettingRepository.h"
#include "ZELSettingSchema.h"
#include "ZELUnicodeString.h"

namespace {

constexpr unsigned char kGuard = 0xA5;
int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "other configuration: %s\n", what);
    ++failures;
  }
}

// An object between two runs of guard bytes: a library that lays it out larger than this
// program does writes into them.
template <class T>
struct Guarded {
  unsigned char before[64];
  T value;
  unsigned char after[64];

  template <class... Args>
  explicit Guarded(Args&&... args) : value(static_cast<Args&&>(args)...) {
    std::memset(before, kGuard, sizeof before);
    std::memset(after, kGuard, sizeof after);
  }
  bool Intact() const {
    for (std::size_t i = 0; i < sizeof before; ++i)
      if (before[i] != kGuard || after[i] != kGuard) return false;
    return true;
  }
};

class SnapWatcher : public ZELEventSubscriber {
 public:
  int snapSeen = -1;
  void OnMode(ZELCallbackManager* publisher, const char*, ZELNotification*, void*, void*) {
    snapSeen = static_cast<ZELHVLSettings*>(publisher)->IsWorkOnSupportSnapOn();
  }
};

}  // namespace

int main() {
  const std::string longLabel = "a label far longer than any inline buffer of a string";
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
  if (!repository) {
    std::fprintf(stderr, "other configuration: no repository\n");
    return 1;
  }

  // Strings: made here, filled by the library, copied both ways.
  Guarded<ZELUnicodeString> shortText("X");
  Guarded<ZELUnicodeString> longText(longLabel.c_str());
  Guarded<ZELUnicodeString> copy(longText.value);
  ZELUnicodeString* written[] = {&shortText.value, &longText.value};
  Check(repository->WriteSetting("AbiStrings", written, 2) == 0, "writing two strings");
  Guarded<ZELUnicodeString> first, second;
  ZELUnicodeString* read[] = {&first.value, &second.value};
  Check(repository->ReadSetting("AbiStrings", read, 2) == 0, "reading two strings");
  Check(std::string(first.value) == "X" && std::string(second.value) == longLabel, "strings read back");
  Check(std::string(copy.value.ConvertToChar()) == longLabel, "a copied string");
  for (const auto* guarded : {&shortText, &longText, &copy, &first, &second})
    Check(guarded->Intact(), "a string overran its place");

  // An information record filled from a lock, then copied.
  Guarded<ZELSettingInfo> info;
  Check(repository->GetInfo("AbiLabel", &info.value, 0) == 0, "GetInfo");
  Guarded<ZELSettingInfo> infoCopy(info.value);
  Guarded<ZELUnicodeString> adminValue, adminFile;
  char lock = 0;
  infoCopy.value.GetLock(lock);
  Check(infoCopy.value.GetAdminValue(adminValue.value) == 0 &&
            std::string(adminValue.value) == "string \"" + longLabel + "\"",
        "the admin value of a copied record");
  Check(infoCopy.value.GetAdminFile(adminFile.value) == 0 && adminFile.value.GetLengthInByte() > 16,
        "the admin file of a copied record");
  Check(lock == 'L', "the lock of a copied record");
  for (const auto* guarded : {&info, &infoCopy}) Check(guarded->Intact(), "a record overran its place");
  Check(adminValue.Intact() && adminFile.Intact(), "a record's text overran its place");

  // An int list grown by the library.
  Guarded<ZELRawCollint> list;
  for (int i = 0; i < 100; ++i) list.value.Append(i);
  Guarded<ZELRawCollint> listCopy(list.value);
  Check(listCopy.value.Size() == 100 && listCopy.value[100] == 99 && listCopy.value.Locate(42) == 43, "an int list");
  Check(list.Intact() && listCopy.Intact(), "an int list overran its place");

  // A key prepared while compiling, and a subscriber object of this program's own.
  static constexpr ZELSettingKey kLabel("AbiLabel");
  Guarded<ZELUnicodeString> label;
  ZELUnicodeString* labelOut[] = {&label.value};
  Check(repository->ReadSetting(kLabel, labelOut, 1) == 0 && std::string(label.value) == longLabel, "a prepared key");
  ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
  Guarded<SnapWatcher> watcher;
  ZELCallback callback = watcher.value.AddCallback(settings, ZELHVLSettings::WorkOnSupportMode(),
                                                   ZELSubscriberMethodOf(&SnapWatcher::OnMode));
  settings->SetWorkOnSupportSnap(0, 1);
  Check(callback != nullptr && watcher.value.snapSeen == 0, "a subscriber of this program");
  watcher.value.RemoveCallback(settings, callback);
  Check(watcher.Intact() && label.Intact(), "a subscriber or a label overran its place");

  // A declaration file read by the library into a schema held here.
  const std::string declarations =
      ".repository = string \"Velmora\"\nAbiLabel = string \"" + longLabel + "\"\n.summary = string \"a label\"\n";
  Guarded<ZELSettingSchema> schema;
  Check(schema.value.ParseText(declarations.data(), static_cast<long>(declarations.size()), "abi.schema") == 0 &&
            schema.value.GetProblemCount() == 0,
        "a declaration file");
  const ZELSettingDeclaration* declared = schema.value.FindDeclaration("AbiLabel");
  Check(declared && std::string(declared->GetDefaultString(0)) == longLabel, "a declaration's default");
  Check(schema.Intact(), "a schema overran its place");

  // This program's own standard library, in its own configuration, beside the platform's types.
  std::vector<std::string> texts{std::string(first.value), std::string(second.value)};
  Check(texts.size() == 2 && texts[1] == longLabel, "the program's own containers");

  std::printf("other configuration (%s std::string of %zu bytes): %s\n", _GLIBCXX_USE_CXX11_ABI ? "new" : "old",
              sizeof(std::string), failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
