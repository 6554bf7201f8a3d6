// Changes that other sessions, the tool or administrators make reach a running session when it
// refreshes: each mode key's own event once, then ChangedSettings with every changed key; nothing
// when nothing changed, and nothing at all for a module that never asks.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ZELEventSubscriber.h"
#include "ZELHVLSettingsChanges.h"
#include "settings_test_support.h"

namespace {

// Records every event it gets, and for ChangedSettings the keys and values it carried.
class Listener : public ZELEventSubscriber {
 public:
  std::vector<std::string> events;
  std::map<std::string, std::string> changed;
  void On(ZELCallbackManager*, const char* event, ZELNotification* notification, void*, void*) {
    events.emplace_back(event);
    if (std::string(event) != ZELHVLSettings::ChangedSettings()) return;
    ASSERT_NE(nullptr, notification);
    ASSERT_TRUE(notification->IsAKindOf("ZELHVLSettingsChanges"));
    auto* changes = static_cast<ZELHVLSettingsChanges*>(notification);
    for (int i = 0; i < changes->GetCount(); ++i) {
      const ZELSettingChange* c = changes->GetChange(i);
      changed[c->key] = c->value ? c->value : "(none)";
      EXPECT_EQ(c, changes->Find(c->key));
    }
    EXPECT_EQ(nullptr, changes->GetChange(changes->GetCount()));
  }
  void Listen(ZELHVLSettings* settings) {
    for (const char* event :
         {ZELHVLSettings::WorkOnSupportMode(), ZELHVLSettings::KeepNoKeepModeCB(), ZELHVLSettings::SectionMode(),
          ZELHVLSettings::SectionSelectiveLoadingMode(), ZELHVLSettings::ChangedSettings()})
      ASSERT_TRUE(AddCallback(settings, event, ZELSubscriberMethodOf(&Listener::On)));
  }
};

class LiveSettings : public zel::test::SettingsTest {
 protected:
  // Another session's save, through its own repository on the same folders.
  void SaveElsewhere(const std::function<void(ZELSettingRepository&)>& change) {
    std::unique_ptr<ZELSettingRepository> other(
        zel::testing::OpenIsolatedRepository("Velmora", user_.path().c_str(), admin_.path().c_str()));
    change(*other);
    ASSERT_EQ(0, other->SaveRepository());
  }
  static void SetInt(ZELSettingRepository& r, const char* key, int v) { ASSERT_EQ(0, r.WriteSetting(key, &v, 1)); }
  // The shared controller, its change descriptor and the listener subscribed to its events.
  void Watch() {
    settings = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, settings);
    fd = settings->GetSettingsChangeDescriptor();
    ASSERT_GE(fd, 0);
    listener.Listen(settings);
  }
  ZELHVLSettings* settings = nullptr;
  int fd = -1;
  Listener listener;
};

TEST_F(LiveSettings, ARefreshSendsTheModeEventsOfTheKeysThatChangedAndTheListOfThemAll) {
  ASSERT_NO_FATAL_FAILURE(Watch());
  EXPECT_EQ(0, settings->RefreshSettings());
  EXPECT_TRUE(listener.events.empty()) << "events with nothing changed";

  SaveElsewhere([](ZELSettingRepository& r) {
    SetInt(r, "SnapMode", 0);
    SetInt(r, "SectionSelectiveLoadingMode", 2);
    double tolerance = 0.5;
    ASSERT_EQ(0, r.WriteSetting("TMDeviation", &tolerance, 1));
  });
  struct pollfd p = {fd, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&p, 1, 2000)) << "the descriptor did not become readable";
  EXPECT_EQ(3, settings->RefreshSettings());
  EXPECT_EQ(
      (std::vector<std::string>{ZELHVLSettings::WorkOnSupportMode(), ZELHVLSettings::SectionSelectiveLoadingMode(),
                                ZELHVLSettings::ChangedSettings()}),
      listener.events);
  EXPECT_EQ((std::map<std::string, std::string>{
                {"SnapMode", "int 0"}, {"SectionSelectiveLoadingMode", "int 2"}, {"TMDeviation", "double 0.5"}}),
            listener.changed);
  EXPECT_EQ(0, settings->IsWorkOnSupportSnapOn());
  EXPECT_DOUBLE_EQ(0.5, settings->GetTMDeviationValue());

  // An administrator locks the keep mode: its event, with the lock.
  listener.events.clear();
  listener.changed.clear();
  zel::test::WriteFile(AdminFile() + ".new", "HVLKeepMode = int 1 locked\n");
  std::filesystem::rename(AdminFile() + ".new", AdminFile());
  EXPECT_EQ(1, settings->RefreshSettings());
  EXPECT_EQ((std::vector<std::string>{ZELHVLSettings::KeepNoKeepModeCB(), ZELHVLSettings::ChangedSettings()}),
            listener.events);
  EXPECT_EQ(1, settings->GetRealKeepMode());
}

// A mode's event tells that the mode the session reads changed. A conflict keeps this session's
// unsaved value, and a lock on the value the session already reads changes its origin only:
// both are listed in ChangedSettings, and neither sends the mode's event.
TEST_F(LiveSettings, AModeEventOnlyWhenTheModeReadChanged) {
  ASSERT_NO_FATAL_FAILURE(Watch());
  ASSERT_EQ(0, settings->RefreshSettings());
  auto refreshAfterNotice = [&] {
    struct pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(1, ::poll(&p, 1, 2000)) << "the descriptor did not become readable";
    listener.events.clear();
    listener.changed.clear();
    return settings->RefreshSettings();
  };

  settings->SetSectionComponentsVisibility(5, 0);  // not saved
  SaveElsewhere([](ZELSettingRepository& r) {
    SetInt(r, "SectionComponentsVisibility", 7);
    SetInt(r, "SectionSelectiveLoadingMode", 2);
  });
  EXPECT_EQ(2, refreshAfterNotice());
  EXPECT_EQ(
      (std::vector<std::string>{ZELHVLSettings::SectionSelectiveLoadingMode(), ZELHVLSettings::ChangedSettings()}),
      listener.events);
  EXPECT_EQ(1u, listener.changed.count("SectionComponentsVisibility")) << "the conflict is listed";
  EXPECT_EQ(5, settings->GetSectionComponentsVisibility());
  EXPECT_EQ(2, settings->GetSectionSelectiveLoadingMode());

  zel::test::WriteFile(AdminFile() + ".new", "SectionSelectiveLoadingMode = int 2 locked\n");
  std::filesystem::rename(AdminFile() + ".new", AdminFile());
  EXPECT_EQ(1, refreshAfterNotice());
  EXPECT_EQ((std::vector<std::string>{ZELHVLSettings::ChangedSettings()}), listener.events);
  EXPECT_EQ(2, settings->GetSectionSelectiveLoadingMode());
}

TEST_F(LiveSettings, AModuleThatNeverAsksSeesNoDifference) {
  settings = ZELHVLSettings::GetHVLSettings();  // without Watch(): no one asks for the descriptor
  ASSERT_NE(nullptr, settings);
  listener.Listen(settings);
  SaveElsewhere([](ZELSettingRepository& r) { SetInt(r, "SnapMode", 0); });
  EXPECT_EQ(1, settings->IsWorkOnSupportSnapOn()) << "picked up without being asked";
  EXPECT_TRUE(listener.events.empty());
  // Its own save merges the other session's value, as ever.
  settings->Save();
  EXPECT_EQ(0, settings->IsWorkOnSupportSnapOn());
}

}  // namespace
