// A small module as the workbench's own are written: it takes the shared settings controller,
// follows the work-on-support mode, turns the snap off and reads it back, asks two switches, and
// reads a key of its own through a key prepared when it compiles.
#include <cstdio>

#include "ZELHVLSettings.h"
#include "ZELSettingKey.h"
#include "ZELSettingRepository.h"
#include "ZELSrmEnvValueManager.h"

namespace {

class SnapWatcher : public ZELEventSubscriber {
 public:
  int changes = 0;
  int snapSeen = -1;
  void OnWorkOnSupportMode(ZELCallbackManager* publisher, const char*, ZELNotification*, void*, void*) {
    ++changes;
    snapSeen = static_cast<ZELHVLSettings*>(publisher)->IsWorkOnSupportSnapOn();
  }
};

}  // namespace

int main() {
  ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
  if (!settings) {
    std::fprintf(stderr, "example module: no settings controller\n");
    return 1;
  }
  SnapWatcher watcher;
  ZELCallback callback = watcher.AddCallback(settings, ZELHVLSettings::WorkOnSupportMode(),
                                             ZELSubscriberMethodOf(&SnapWatcher::OnWorkOnSupportMode));
  if (!callback) {
    std::fprintf(stderr, "example module: cannot subscribe to %s\n", ZELHVLSettings::WorkOnSupportMode());
    return 1;
  }
  settings->SetWorkOnSupportSnap(0, 1);
  int snap = settings->IsWorkOnSupportSnapOn();
  std::printf("snap: %d (notified %d time(s), the subscriber saw %d)\n", snap, watcher.changes, watcher.snapSeen);
  std::printf("KRT_RUN_AS_R18: %d, KRT_SILHOUETTE: %d\n", ZELSrmEnvValueManager::KRT_RUN_AS_R18(),
              ZELSrmEnvValueManager::KRT_SILHOUETTE());
  watcher.RemoveCallback(settings, callback);

  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
  if (!repository) {
    std::fprintf(stderr, "example module: no repository\n");
    return 1;
  }
  static constexpr ZELSettingKey kSpacing("MyModuleSpacing");
  double spacing = 10.0;  // stays the default when nothing is stored
  repository->ReadSetting(kSpacing, &spacing, 1);
  std::printf("MyModuleSpacing: %g\n", spacing);

  bool ok = snap == 0 && watcher.changes == 1 && watcher.snapSeen == 0 && ZELSrmEnvValueManager::KRT_RUN_AS_R18() == 1;
  return ok ? 0 : 1;
}
