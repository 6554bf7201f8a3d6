// A small module as the workbench's own are written: it takes the shared settings controller,
// follows the work-on-support mode, turns the snap off and reads it back, asks two switches, and
// reads a key of its own through the accessor made from its declaration file
// (ExampleModule.schema, by zel_add_settings_schema). With --wait SECONDS it then
// waits, with poll, on the settings' change descriptor next to its own work (a timer here) until
// another program turns the snap on again (zelsettings set SnapMode 1), and reacts to the event.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ExampleModule.schema.h"
#include "ZELHVLSettings.h"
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

// Waits up to seconds for the snap to come back on from outside; true when it did, seen through
// the mode's event.
bool WaitForSnapFromOutside(ZELHVLSettings* settings, int seconds) {
  SnapWatcher watcher;
  ZELCallback callback = watcher.AddCallback(settings, ZELHVLSettings::WorkOnSupportMode(),
                                             ZELSubscriberMethodOf(&SnapWatcher::OnWorkOnSupportMode));
  int changes = settings->GetSettingsChangeDescriptor();
  std::printf("waiting for changes (descriptor %d)\n", changes);
  std::fflush(stdout);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int ticks = 0;
  while (watcher.snapSeen != 1 && std::chrono::steady_clock::now() < deadline) {
    struct pollfd wait = {changes, POLLIN, 0};
    // The module's own work would run on this timer; without a descriptor, the timer refreshes.
    if (poll(&wait, changes >= 0 ? 1 : 0, 100) != 0 || changes < 0) settings->RefreshSettings();
    ++ticks;
  }
  std::printf("snap after the wait: %d (event %d time(s), %d tick(s) of own work)\n", settings->IsWorkOnSupportSnapOn(),
              watcher.changes, ticks);
  watcher.RemoveCallback(settings, callback);
  return watcher.snapSeen == 1;
}

int main(int argc, char** argv) {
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

  ZELSettingRepository* repository = ExampleModule::settings::Repository();
  if (!repository) {
    std::fprintf(stderr, "example module: no repository\n");
    return 1;
  }
  // The declared default (10) when nothing is stored; the key prepared when this compiled.
  double spacing = ExampleModule::settings::MyModuleSpacing.Get(repository);
  std::printf("MyModuleSpacing: %g\n", spacing);

  bool ok = snap == 0 && watcher.changes == 1 && watcher.snapSeen == 0 && ZELSrmEnvValueManager::KRT_RUN_AS_R18() == 1;
  if (ok && argc == 3 && std::strcmp(argv[1], "--wait") == 0) ok = WaitForSnapFromOutside(settings, std::atoi(argv[2]));
  return ok ? 0 : 1;
}
