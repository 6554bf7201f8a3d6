// Test helpers for the settings controller: a fresh "Velmora" repository on temporary folders,
// a view of the controller's class-wide members, and a recorder of the repository's calls.
// The controller's state is process-wide, so each test that uses it must start in a fresh
// process (ctest runs each test in its own).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "controller_seams.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

// The controller's class-wide members, through the test build's seams (controller_seams.h).
struct ZELHVLSettingsTestAccess {
  static ZELHVLSettings* Shared() { return zel::testing::SharedController(); }
  static ZELSettingRepository* Repository() { return zel::testing::ControllerRepository(); }
  static void SetRepository(ZELSettingRepository* repository) { zel::testing::BindController(repository); }
  static int Version() { return zel::testing::ControllerVersion(); }
};

namespace zel::test {

// Unbinds the controller from its repository for the scope, then binds it again.
class ScopedUnbound {
 public:
  ScopedUnbound() : saved_(ZELHVLSettingsTestAccess::Repository()) { ZELHVLSettingsTestAccess::SetRepository(nullptr); }
  ~ScopedUnbound() { ZELHVLSettingsTestAccess::SetRepository(saved_); }
  ScopedUnbound(const ScopedUnbound&) = delete;
  ScopedUnbound& operator=(const ScopedUnbound&) = delete;

 private:
  ZELSettingRepository* saved_;
};

// Records every repository call for the scope, as "Read TMDeviation d1", "Commit", ...
class CallRecorder {
 public:
  CallRecorder() { zel::testing::ObserveRepositoryCalls(&Record, this); }
  ~CallRecorder() { zel::testing::ObserveRepositoryCalls(nullptr, nullptr); }
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

  // The calls recorded since the last Take.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(calls_, {});
  }

  static std::string Describe(const zel::testing::RepositoryCallRecord& record) {
    using zel::testing::RepositoryCall;
    switch (record.call) {
      case RepositoryCall::Read: return "Read " + record.key + " " + record.type + std::to_string(record.count);
      case RepositoryCall::Write: return "Write " + record.key + " " + record.type + std::to_string(record.count);
      case RepositoryCall::Commit: return "Commit";
      case RepositoryCall::Rollback: return "Rollback";
      case RepositoryCall::ResetToAdminValues: return "ResetToAdminValues";
      case RepositoryCall::GetInfo: return "GetInfo " + record.key;
      case RepositoryCall::Save: return "Save";
    }
    return "?";
  }

 private:
  static void Record(const zel::testing::RepositoryCallRecord& record, void* context) {
    auto* self = static_cast<CallRecorder*>(context);
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->calls_.push_back(Describe(record));
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Points the repository at an empty user folder and an empty admin folder. Tests that need
// stored values write the files before the first GetHVLSettings.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nullptr, ZELHVLSettingsTestAccess::Repository()) << "needs a process of its own (run under ctest)";
  }

  std::string UserFile() const { return user_ / "Velmora.settings"; }
  std::string AdminFile() const { return admin_ / "Velmora.settings"; }

  TempDir user_;
  TempDir admin_;
  ScopedEnv userPath_{"ZEL_USER_SETTINGS_PATH", user_.path()};
  ScopedEnv adminPath_{"ZEL_ADMIN_SETTINGS_PATH", admin_.path()};
};

// What building a controller must do to the repository, in its order: each of twenty keys read
// with its own type and count and written back, then a commit. number is the default of each
// value (the labels' defaults are "X", "Y", "Z").
struct MaterialisedKey {
  const char* key;
  char type;
  long count;
  double number;
};
inline constexpr MaterialisedKey kMaterialisedKeys[] = {
    {"TMDeviation", 'd', 1, 0.001},
    {"TMSmoothingType", 'i', 1, 0},
    {"TMMergingDistance", 'd', 1, 0.001},
    {"TMTolerantLayDownState", 'i', 1, 0},
    {"AxisLineVisuOption", 's', 1, 1},
    {"WorkOnSupport3DLabelList", 'S', 3, 0},
    {"WorkOnSupport3DPrimarySpacings", 'd', 3, 100.0},
    {"WorkOnSupport3DLabelsUnit", 'd', 1, 1.0},
    {"WorkOnSupport3DClippingFactor", 'd', 1, 5.0},
    {"WorkOnSupport3DNbMaxLine", 'd', 1, 70.0},
    {"WorkOnSupportFeaturizationMode", 'i', 1, 1},
    {"WorkOnSupportHSpacing", 'd', 1, 100.0},
    {"WorkOnSupportHGraduation", 'i', 1, 10},
    {"WorkOnSupportVSpacing", 'd', 1, 100.0},
    {"WorkOnSupportVGraduation", 'i', 1, 10},
    {"WorkOnSupportDistortionsAutorisation", 'i', 1, 0},
    {"SectionComponentsVisibility", 'i', 1, 1},
    {"SectionSelectiveLoadingMode", 'i', 1, 0},
    {"HVLTempAnalysisDefaultBehavior", 'i', 1, 0},
    {"GroupInputOption", 's', 1, 0},
};

inline std::string CallOn(const char* call, const MaterialisedKey& key) {
  return std::string(call) + " " + key.key + " " + key.type + std::to_string(key.count);
}

// The calls of InitKRTSettings; skipped names a key left unwritten, and also unread when
// skippedRead is set.
inline std::vector<std::string> MaterialisingCalls(const std::string& skipped = "", bool skippedRead = false) {
  std::vector<std::string> calls;
  for (const MaterialisedKey& key : kMaterialisedKeys) {
    if (key.key != skipped || !skippedRead) calls.push_back(CallOn("Read", key));
    if (key.key != skipped) calls.push_back(CallOn("Write", key));
  }
  return calls;
}

inline std::vector<std::string> ConstructionCalls() {
  std::vector<std::string> calls = MaterialisingCalls();
  calls.emplace_back("Commit");
  return calls;
}

// Numbers stored and read straight through the repository, in the overload of a type character
// ('i', 's', 'd'); the value travels as a double, which holds every int and short exactly.
inline long StoreNumber(ZELSettingRepository* repository, const char* key, char type, double value) {
  if (type == 'i') {
    int v = static_cast<int>(value);
    return repository->WriteSetting(key, &v, 1);
  }
  if (type == 's') {
    short v = static_cast<short>(value);
    return repository->WriteSetting(key, &v, 1);
  }
  return repository->WriteSetting(key, &value, 1);
}

inline long LoadNumber(ZELSettingRepository* repository, const char* key, char type, double& value) {
  long status = 0;
  if (type == 'i') {
    int v = 0;
    status = repository->ReadSetting(key, &v, 1);
    value = v;
  } else if (type == 's') {
    short v = 0;
    status = repository->ReadSetting(key, &v, 1);
    value = v;
  } else {
    status = repository->ReadSetting(key, &value, 1);
  }
  return status;
}

}  // namespace zel::test
