// Test-only helpers for the controller's events and modes: a subscriber that records what its
// callbacks receive, and a fixture that runs the shared controller on a fresh user folder and
// logs, in one sequence, every repository call and every event a recorder receives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZELEventSubscriber.h"
#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

struct ZELHVLSettingsTestAccess {
  static ZELSettingRepository*& Repository() { return ZELHVLSettings::_Repository; }
};

namespace zel::test {

// The seven event names as other modules know them, each with its getter.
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
};

// One ordered record of what happened: "write Key", "read Key", "save", "commit", ...,
// and "event Name" for each call a recorder received.
class CallLog {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> taken;
    taken.swap(entries_);
    return taken;
  }
  static void Observe(const zel::testing::RepositoryCallRecord& record, void* context) {
    using zel::testing::RepositoryCall;
    const char* what = "?";
    switch (record.call) {
      case RepositoryCall::Read: what = "read"; break;
      case RepositoryCall::Write: what = "write"; break;
      case RepositoryCall::Commit: what = "commit"; break;
      case RepositoryCall::Rollback: what = "rollback"; break;
      case RepositoryCall::ResetToAdminValues: what = "reset"; break;
      case RepositoryCall::GetInfo: what = "info"; break;
      case RepositoryCall::Save: what = "save"; break;
    }
    static_cast<CallLog*>(context)->Add(record.key.empty() ? std::string(what) : what + (" " + record.key));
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
    std::vector<Call> taken;
    taken.swap(calls_);
    return taken;
  }

 private:
  void OnEvent(ZELCallbackManager* publisher, const char* event, ZELNotification* notification, void* dispatchData,
               void*) {
    if (log_) log_->Add(std::string("event ") + event);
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

// The shared controller on an empty user folder with no admin layers, its repository calls
// logged from the start of the test body.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, controller);
    repository = ZELHVLSettingsTestAccess::Repository();
    ASSERT_NE(nullptr, repository) << "the controller did not open its repository";
    zel::testing::ObserveRepositoryCalls(&CallLog::Observe, &log);
  }
  void TearDown() override {
    zel::testing::ObserveRepositoryCalls(nullptr, nullptr);
    ZELHVLSettingsTestAccess::Repository() = repository;
  }

  // The int stored under key, read past the log; nullopt when the key holds none.
  std::optional<int> Stored(const char* key) {
    zel::testing::ObserveRepositoryCalls(nullptr, nullptr);
    int value = 0;
    const long status = repository->ReadSetting(key, &value, 1);
    zel::testing::ObserveRepositoryCalls(&CallLog::Observe, &log);
    return status == 0 ? std::optional<int>(value) : std::nullopt;
  }
  // Stores value under key behind the controller's back, past the log.
  void Store(const char* key, int value) {
    zel::testing::ObserveRepositoryCalls(nullptr, nullptr);
    EXPECT_EQ(0, repository->WriteSetting(key, &value, 1));
    zel::testing::ObserveRepositoryCalls(&CallLog::Observe, &log);
  }
  // A second controller: a copy of the shared one, made on first use. Destroying it also
  // destroys the shared instance, so it lives until the end of the test.
  ZELHVLSettings* Other() {
    if (!other_) other_.emplace(*controller);
    return &*other_;
  }

  TempDir dir;
  ScopedEnv user{"ZEL_USER_SETTINGS_PATH", dir.path()};
  ScopedEnv admin{"ZEL_ADMIN_SETTINGS_PATH", std::string()};
  CallLog log;
  ZELHVLSettings* controller = nullptr;
  ZELSettingRepository* repository = nullptr;

 private:
  std::optional<ZELHVLSettings> other_;
};

}  // namespace zel::test
