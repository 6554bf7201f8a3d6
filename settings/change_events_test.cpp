// Event names and dispatchers of the controller, observed through real subscribers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "event_test_fixture.h"

namespace zel::test {
namespace {

using Strings = std::vector<std::string>;

TEST(ChangeEventNames, EachGetterGivesItsEventNameWithoutAController) {
  for (const EventNameCase& entry : kEventNames) {
    const char* name = entry.getter();
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ(entry.name, name);
    EXPECT_EQ(name, entry.getter()) << entry.name << ": a later call gives the same text, not a copy";
  }
}

struct DispatcherCase {
  void (ZELHVLSettings::*dispatch)();
  const char* event;
};
const DispatcherCase kDispatchers[] = {
    {&ZELHVLSettings::PartEditorModify, "ZELHVLSettingsPartEditorModeEvt"},
    {&ZELHVLSettings::WorkOnSupportModify, "ZELHVLSettingsWorkOnSupportModeEvt"},
    {&ZELHVLSettings::KeepNoKeepAvailable, "ZELHVLSettingsKeepNoKeepAvailabilityEvt"},
    {&ZELHVLSettings::KeepNoKeepUnavailable, "ZELHVLSettingsKeepNoKeepUnavailabilityEvt"},
    {&ZELHVLSettings::SectionModify, "ZELHVLSettingsSectionModeEvt"},
    {&ZELHVLSettings::SectionSelectiveLoadingModeModify, "ZELHVLSettingsSectionSelectiveLoadingModeEvt"},
};

using ChangeEventDispatch = ControllerTest;

// Each dispatcher sends exactly its own event, with no notification and the controller it was
// called on as publisher and data, to that controller's subscribers only, and leaves the
// settings (the keep mode included) alone.
TEST_F(ChangeEventDispatch, SendsItsEventFromTheControllerItIsCalledOn) {
  WatchBoth();
  for (const DispatcherCase& entry : kDispatchers) {
    for (int from : {0, 1}) {
      SCOPED_TRACE(std::string(entry.event) + (from == 0 ? " on the shared controller" : " on a copy"));
      std::invoke(entry.dispatch, Watched(from));

      EXPECT_EQ(Strings{std::string("Event ") + entry.event}, log.Take()) << "one event and no repository call";
      const std::vector<EventRecorder::Call> calls = TakeCallsFrom(from);
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ(entry.event, calls[0].event);
    }
  }
}

// Subscribers that come and go around a dispatch leave the others served.
TEST_F(ChangeEventDispatch, LaterDispatchesReachRemainingSubscribersAfterOneLeavesOrDies) {
  const char* event = ZELHVLSettings::SectionMode();
  EventRecorder leaving;
  const ZELCallback leavingCallback = leaving.Subscribe(controller, event);
  leaving.SetAction([&] { EXPECT_EQ(S_OK, leaving.RemoveCallback(controller, leavingCallback)); });
  auto* dying = new EventRecorder;
  dying->Subscribe(controller, event);
  EventRecorder staying;
  staying.Subscribe(controller, event);

  controller->SectionModify();
  EXPECT_EQ(1u, leaving.Calls().size());
  EXPECT_EQ(1u, dying->Calls().size());
  EXPECT_EQ(1u, staying.Calls().size());

  delete dying;
  controller->SectionModify();
  controller->SectionModify();
  EXPECT_EQ(1u, leaving.Calls().size()) << "a callback that removed itself was called again";
  EXPECT_EQ(3u, staying.Calls().size());
}

}  // namespace
}  // namespace zel::test
