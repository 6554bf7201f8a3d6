// The process-wide list of part editors that are on, switched through any controller.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event_test_fixture.h"

namespace zel::test {
namespace {

using Strings = std::vector<std::string>;

const int kIds[] = {7, 0, -3, INT_MIN, INT_MAX};

using PartEditors = ControllerTest;

TEST_F(PartEditors, NoneIsOnAtFirst) {
  for (int id : kIds) EXPECT_EQ(0, controller->IsPartEditorOn(id)) << id;
}

struct SwitchStep {
  bool on;
  int id;
  int notify;
  bool onCopy;  // made through a copy of the shared controller
  bool changes;
};
const SwitchStep kSteps[] = {
    {true, 7, 1, false, true},        {true, 7, 1, false, false},      {true, 7, 0, true, false},
    {false, 7, 1, false, true},       {false, 7, 1, true, false},      {true, 7, 0, false, true},
    {false, 7, 0, true, true},        {true, 0, 1, true, true},        {true, -3, 1, false, true},
    {true, INT_MIN, -1, false, true}, {false, 0, 1, false, true},      {false, 7, 1, false, false},
    {false, -3, 0, false, true},      {false, INT_MIN, 1, true, true},
};

// An editor is on at most once; a switch that changes nothing sends nothing; a change is sent
// (when asked) from the controller it was made through, after the list holds it; the list is
// the same for every controller and never touches the repository.
TEST_F(PartEditors, SwitchingChangesTheSharedListAndNotifiesOnlyChanges) {
  WatchBoth();
  std::set<int> expectedOn;
  for (const SwitchStep& step : kSteps) {
    SCOPED_TRACE(std::string(step.on ? "SetPartEditorOn(" : "SetPartEditorOff(") + std::to_string(step.id) + ", " +
                 std::to_string(step.notify) + ")" + (step.onCopy ? " on a copy" : ""));
    const int from = step.onCopy ? 1 : 0;
    ZELHVLSettings* other = Watched(1 - from);
    for (int which : {0, 1}) WatcherOf(which).SetProbe([&] { return other->IsPartEditorOn(step.id); });
    if (step.on) {
      Watched(from)->SetPartEditorOn(step.id, step.notify);
      expectedOn.insert(step.id);
    } else {
      Watched(from)->SetPartEditorOff(step.id, step.notify);
      expectedOn.erase(step.id);
    }

    const bool sent = step.changes && step.notify;
    EXPECT_EQ(sent ? Strings{"Event ZELHVLSettingsPartEditorModeEvt"} : Strings{}, log.Take());
    const std::vector<EventRecorder::Call> calls = TakeCallsFrom(from);
    ASSERT_EQ(sent ? 1u : 0u, calls.size());
    if (sent) {
      EXPECT_EQ(std::optional<int>(step.on ? 1 : 0), calls[0].seen) << "notified before the list changed";
    }
    for (int id : kIds)
      for (int which : {0, 1}) EXPECT_EQ(expectedOn.contains(id) ? 1 : 0, Watched(which)->IsPartEditorOn(id)) << id;
  }
}

// Threads racing to switch the same editor: exactly one of them changes it, so exactly one event.
TEST_F(PartEditors, RacingSwitchesChangeTheEditorOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  EventRecorder recorder;
  recorder.Subscribe(controller, ZELHVLSettings::PartEditorMode());

  for (int round = 0; round < kRounds; ++round) {
    for (bool on : {true, false}) {
      std::latch start(kThreads);
      std::vector<std::thread> threads;
      threads.reserve(kThreads);
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          start.arrive_and_wait();
          if (on)
            controller->SetPartEditorOn(42, 1);
          else
            controller->SetPartEditorOff(42, 1);
          controller->IsPartEditorOn(1000 + t);
        });
      }
      for (std::thread& thread : threads) thread.join();
      ASSERT_EQ(1u, recorder.TakeCalls().size()) << "round " << round << (on ? " on" : " off");
      ASSERT_EQ(on ? 1 : 0, controller->IsPartEditorOn(42));
    }
  }
}

// Memory that fails while an editor is switched on leaves it off, and so sends nothing; once
// memory is back, the same switch turns it on and is sent.
TEST_F(PartEditors, SwitchThatFailsForMemoryChangesNothingAndSendsNothing) {
  EventRecorder recorder;
  recorder.Subscribe(controller, ZELHVLSettings::PartEditorMode());
  std::vector<int> switchedOn;
  int failed = 0;
  zel::testing::FailAllocation(1, 1 << 20);
  // The list grows by steps: within a few ids, one needs memory.
  for (int id = 5000; id < 5100 && !failed; ++id) {
    controller->SetPartEditorOn(id, 1);
    const std::size_t sent = recorder.TakeCalls().size();
    if (controller->IsPartEditorOn(id)) {
      switchedOn.push_back(id);
      EXPECT_EQ(1u, sent) << "editor " << id;
    } else {
      failed = id;
      EXPECT_EQ(0u, sent) << "sent for editor " << id << ", which stayed off";
    }
  }
  zel::testing::FailAllocation(0);
  ASSERT_NE(0, failed) << "no switch needed memory";
  for (int id : switchedOn) EXPECT_EQ(1, controller->IsPartEditorOn(id)) << id;
  controller->SetPartEditorOn(failed, 1);
  EXPECT_EQ(1, controller->IsPartEditorOn(failed));
  EXPECT_EQ(1u, recorder.TakeCalls().size());
}

}  // namespace
}  // namespace zel::test
