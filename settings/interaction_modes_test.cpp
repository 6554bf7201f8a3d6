// The snap, keep and section modes: what each setter stores, sends and saves, and in what order;
// the folding and validation of the keep mode.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZELUnicodeString.h"
#include "event_test_fixture.h"
#include "settings_catalogue.h"

namespace zel::test {
namespace {

using Strings = std::vector<std::string>;

struct ModeSetterCase {
  const char* setter;
  void (ZELHVLSettings::*set)(int value, int notify);
  const char* key;
  const char* event;
  bool saves;
};
const ModeSetterCase kModeSetters[] = {
    {"SetWorkOnSupportSnap", &ZELHVLSettings::SetWorkOnSupportSnap, "SnapMode", "ZELHVLSettingsWorkOnSupportModeEvt",
     true},
    {"SetKeepMode", &ZELHVLSettings::SetKeepMode, "HVLKeepMode", "ZELHVLSettingsKeepNoKeepModeCBEvt", true},
    {"SetSectionComponentsVisibility", &ZELHVLSettings::SetSectionComponentsVisibility, "SectionComponentsVisibility",
     "ZELHVLSettingsSectionModeEvt", false},
    {"SetSectionSelectiveLoadingMode", &ZELHVLSettings::SetSectionSelectiveLoadingMode, "SectionSelectiveLoadingMode",
     "ZELHVLSettingsSectionSelectiveLoadingModeEvt", false},
};

// What a setter is expected to do, in order, as the log shows it.
Strings Expected(const ModeSetterCase& entry, bool withRepository, int notify) {
  Strings expected;
  if (withRepository) expected.push_back(std::string("Write ") + entry.key + " i1");
  if (notify) expected.push_back(std::string("Event ") + entry.event);
  if (withRepository && entry.saves) expected.push_back("Save");
  return expected;
}

using ModeSetters = ControllerTest;

// Every value is written, also one equal to what is stored; a subscriber reading the key from
// its callback already sees it; the snap and keep setters save after notifying, the section
// setters never save; the event comes from the controller the setter was called on.
TEST_F(ModeSetters, StoreThenNotifyThenSaveWhereTheModeIsSaved) {
  WatchBoth();
  for (const ModeSetterCase& entry : kModeSetters) {
    EXPECT_EQ(entry.saves, zel::settings::FindEntry(entry.key)->saves) << entry.key << ": as the catalogue says";
    for (int which : {0, 1}) WatcherOf(which).SetProbe([&] { return Stored(entry.key); });
    for (int value : {3, 3, 0, -7, INT_MIN}) {
      for (int notify : {1, 0, -1}) {
        for (int from : {0, 1}) {
          SCOPED_TRACE(std::string(entry.setter) + "(" + std::to_string(value) + ", " + std::to_string(notify) + ")" +
                       (from == 0 ? " on the shared controller" : " on a copy"));
          std::invoke(entry.set, Watched(from), value, notify);

          EXPECT_EQ(Expected(entry, true, notify), log.Take());
          EXPECT_EQ(std::optional<int>(value), Stored(entry.key));
          const std::vector<EventRecorder::Call> calls = TakeCallsFrom(from);
          ASSERT_EQ(notify ? 1u : 0u, calls.size());
          if (!notify) continue;
          EXPECT_EQ(entry.event, calls[0].event);
          EXPECT_EQ(std::optional<int>(value), calls[0].seen) << "notified before storing";
        }
      }
    }
  }
}

TEST_F(ModeSetters, WithoutRepositoryOnlyNotifyAndKeepModeIsNone) {
  controller->SetKeepMode(1, 0);
  log.Take();
  EventRecorder recorder(&log);
  recorder.SubscribeToAll(controller);
  {
    ScopedUnbound unbound;
    for (const ModeSetterCase& entry : kModeSetters) {
      for (int notify : {1, 0}) {
        SCOPED_TRACE(std::string(entry.setter) + " notify " + std::to_string(notify));
        std::invoke(entry.set, controller, 0, notify);
        EXPECT_EQ(Expected(entry, false, notify), log.Take());
      }
    }
    EXPECT_EQ(0, controller->GetKeepMode());
    controller->ValidateKeepMode();
    EXPECT_EQ(Strings{}, log.Take()) << "validation without a repository did something";
  }
  EXPECT_EQ(std::optional<int>(1), Stored("HVLKeepMode")) << "a setter wrote with no repository bound";
}

// Stored keep modes, how they read, and what validation does to them.
struct KeepModeCase {
  const char* stored;
  std::optional<int> value;  // nullopt: leave the key as it is
  int folded;
  bool cleared;  // validation stores 0, notifies and saves
};
const KeepModeCase kKeepModes[] = {
    {"nothing stored", std::nullopt, 0, false},  // first: the key is not materialised
    {"0", 0, 0, false},
    {"1", 1, 1, true},
    {"2", 2, 2, true},
    {"3", 3, 1, false},
    {"4", 4, 2, false},
    {"5", 5, 0, false},
    {"-1", -1, 0, false},
    {"INT_MIN", INT_MIN, 0, false},
    {"INT_MAX", INT_MAX, 0, false},
};

using KeepMode = ControllerTest;

TEST_F(KeepMode, FoldsStoredModesAndValidationClearsOnlyOneAndTwo) {
  ASSERT_EQ(std::nullopt, Stored("HVLKeepMode")) << "the keep mode must start unset";
  EventRecorder recorder(&log);
  recorder.SubscribeToAll(controller);
  recorder.SetProbe([&] { return Stored("HVLKeepMode"); });

  for (const KeepModeCase& entry : kKeepModes) {
    SCOPED_TRACE(std::string("stored ") + entry.stored);
    if (entry.value) {
      controller->SetKeepMode(*entry.value, 0);
      EXPECT_EQ((Strings{"Write HVLKeepMode i1", "Save"}), log.Take());
    }
    EXPECT_EQ(entry.folded, controller->GetKeepMode());
    log.Take();

    controller->ValidateKeepMode();
    const Strings cleared = {"Read HVLKeepMode i1", "Write HVLKeepMode i1", "Event ZELHVLSettingsKeepNoKeepModeCBEvt",
                             "Save"};
    EXPECT_EQ(entry.cleared ? cleared : Strings{"Read HVLKeepMode i1"}, log.Take());
    EXPECT_EQ(entry.cleared ? std::optional<int>(0) : entry.value, Stored("HVLKeepMode"));
    const std::vector<EventRecorder::Call> calls = recorder.TakeCalls();
    if (entry.cleared) {
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ(std::optional<int>(0), calls[0].seen) << "notified before storing";
      EXPECT_EQ(0, controller->GetKeepMode());
      log.Take();
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

TEST_F(KeepMode, UnreadableKeepModeReadsAsNone) {
  ZELUnicodeString text("1");
  const ZELUnicodeString* values[] = {&text};
  ASSERT_EQ(0, repository->WriteSetting("HVLKeepMode", values, 1));
  log.Take();
  EventRecorder recorder(&log);
  recorder.SubscribeToAll(controller);

  EXPECT_EQ(0, controller->GetKeepMode());
  controller->ValidateKeepMode();
  EXPECT_TRUE(recorder.Calls().empty());
  for (const std::string& entry : log.Take()) EXPECT_EQ("Read HVLKeepMode i1", entry);
}

}  // namespace
}  // namespace zel::test
