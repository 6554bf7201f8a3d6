// Test-only helpers for the controller's events and modes: a subscriber that records what its
// callbacks receive, and a fixture that runs the shared controller on a fresh user folder and
// logs, in one sequence, every repository call and every event a recorder receives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZELEventSubscriber.h"
#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "settings_test_support.h"
#include "zel_test_seams.h"

namespace zel::test {

// The event names as other modules know them, each with its getter.
struct EventNameCase {
  const char* (*getter)();
  const char* name;
};
inline const EventNameCase kEventNames[] = {
    {&ZELHVLSettings::PartEditorMode, "ZELHVLSettingsPartEditorModeEvt"},
    {&ZELHVLSettings::WorkOnSupportMode, "ZELHVLSettingsWorkOnSupportModeEvt"},
    {&ZELHVLSettings::KeepNoKeepModeCB, "ZELHVLSettingsKeepNoKeepModeCBEvt"},
    {&ZELHVLSettings::KeepNoKeepAvailability, "ZELHVLSettingsKeepNoKeepAvailabilityEvt"},
    {&ZELHVLSettings::KeepNoKeepUnavailability, "ZELHVLSettingsKeepNoKeepUnavailabilityEvt"},
    {&ZELHVLSettings::SectionMode, "ZELHVLSettingsSectionModeEvt"},
    {&ZELHVLSettings::SectionSelectiveLoadingMode, "ZELHVLSettingsSectionSelectiveLoadingModeEvt"},
    {&ZELHVLSettings::ChangedSettings, "ZELHVLSettingsChangedSettingsEvt"},
};

// One ordered record of the repository's calls, as CallRecorder describes them ("Write SnapMode
// i1", "Save"), and of each event a recorder received ("Event <name>").
class CallLog {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(entries_, {});
  }
  static void Observe(const zel::testing::RepositoryCallRecord& record, void* context) {
    static_cast<CallLog*>(context)->Add(CallRecorder::Describe(record));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A subscriber that records each call of its callback. A probe, when set, runs inside the
// callback and its answer is recorded with the call (to see what a subscriber sees).
class EventRecorder : public ZELEventSubscriber {
 public:
  struct Call {
    std::string event;
    ZELCallbackManager* publisher;
    ZELNotification* notification;
    void* dispatchData;
    std::optional<int> seen;
  };

  explicit EventRecorder(CallLog* log = nullptr) : log_(log) {}

  ZELCallback Subscribe(ZELHVLSettings* controller, const char* event) {
    ZELCallback callback = AddCallback(controller, event, ZELSubscriberMethodOf(&EventRecorder::OnEvent));
    EXPECT_NE(nullptr, callback) << event;
    return callback;
  }
  void SubscribeToAll(ZELHVLSettings* controller) {
    for (const EventNameCase& entry : kEventNames) Subscribe(controller, entry.getter());
  }

  void SetProbe(std::function<std::optional<int>()> probe) { probe_ = std::move(probe); }
  void SetAction(std::function<void()> action) { action_ = std::move(action); }

  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }
  std::vector<Call> TakeCalls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  void OnEvent(ZELCallbackManager* publisher, const char* event, ZELNotification* notification, void* dispatchData,
               void*) {
    if (log_) log_->Add(std::string("Event ") + event);
    Call call{event ? event : "", publisher, notification, dispatchData, std::nullopt};
    if (probe_) call.seen = probe_();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      calls_.push_back(call);
    }
    if (action_) action_();
  }

  CallLog* log_;
  std::function<std::optional<int>()> probe_;
  std::function<void()> action_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// The shared controller, built in this test's process on empty folders, with its repository's
// calls logged from the start of the test body.
class ControllerTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    if (HasFatalFailure()) return;
    controller = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, controller);
    repository = ZELHVLSettingsTestAccess::Repository();
    ASSERT_NE(nullptr, repository) << "the controller did not open its repository";
    zel::testing::ObserveRepositoryCalls(&CallLog::Observe, &log);
  }
  void TearDown() override { zel::testing::ObserveRepositoryCalls(nullptr, nullptr); }

  // The int stored under key, read past the log; nullopt when the key holds none.
  std::optional<int> Stored(const char* key) {
    zel::testing::ObserveRepositoryCalls(nullptr, nullptr);
    int value = 0;
    const long status = repository->ReadSetting(key, &value, 1);
    zel::testing::ObserveRepositoryCalls(&CallLog::Observe, &log);
    return status == 0 ? std::optional<int>(value) : std::nullopt;
  }
  // A second controller: a copy of the shared one, made on first use, kept to the end of the test.
  ZELHVLSettings* Other() {
    if (!other_) other_.emplace(*controller);
    return &*other_;
  }

  // Two watched controllers: 0 the shared one, 1 a copy, each with a recorder of every event.
  ZELHVLSettings* Watched(int which) { return which == 0 ? controller : Other(); }
  EventRecorder& WatcherOf(int which) { return which == 0 ? onShared_ : onCopy_; }
  void WatchBoth() {
    for (int which : {0, 1}) WatcherOf(which).SubscribeToAll(Watched(which));
  }
  // The calls that reached the watcher of controller `from` since the last take, each checked to
  // come from that controller with no notification and the controller as data; nothing may
  // have reached the other watcher.
  std::vector<EventRecorder::Call> TakeCallsFrom(int from) {
    EXPECT_TRUE(WatcherOf(1 - from).TakeCalls().empty()) << "the other controller's subscriber was called";
    std::vector<EventRecorder::Call> calls = WatcherOf(from).TakeCalls();
    for (const EventRecorder::Call& call : calls) {
      EXPECT_EQ(nullptr, call.notification) << call.event;
      EXPECT_EQ(static_cast<ZELCallbackManager*>(Watched(from)), call.publisher) << call.event;
      EXPECT_EQ(static_cast<void*>(Watched(from)), call.dispatchData) << call.event;
    }
    return calls;
  }

  CallLog log;
  ZELHVLSettings* controller = nullptr;
  ZELSettingRepository* repository = nullptr;

 private:
  std::optional<ZELHVLSettings> other_;
  EventRecorder onShared_{&log};
  EventRecorder onCopy_{&log};
};

}  // namespace zel::test
