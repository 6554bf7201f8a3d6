// Test fixture: the shared controller bound to a repository of the test's own, made from a
// temporary user folder and admin folders, and a record of every call the controller makes on
// it. The process-wide repository is never opened, so no test reads or writes the real
// settings location, and tests also pass when run together in one process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

struct ZELHVLSettingsTestAccess {
  static ZELSettingRepository*& Repository() { return ZELHVLSettings::_Repository; }
};

namespace zel::test {

class BoundController : public ::testing::Test {
 protected:
  BoundController()
      : userEnv_("ZEL_USER_SETTINGS_PATH", dir_ / "unused-user"),
        adminEnv_("ZEL_ADMIN_SETTINGS_PATH", std::string()) {}

  void SetUp() override {
    Bind("");
    settings_ = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(settings_, nullptr);
    zel::testing::ObserveRepositoryCalls(&BoundController::Record, this);
  }

  void TearDown() override {
    zel::testing::ObserveRepositoryCalls(nullptr, nullptr);
    ZELHVLSettingsTestAccess::Repository() = nullptr;
    delete repository_;
  }

  // Rebinds the controller to a fresh repository on a fresh user folder, with one admin folder
  // holding adminFile as its Velmora.settings (none when empty).
  void Bind(const std::string& adminFile) {
    ++generation_;
    std::string user = dir_ / ("user" + std::to_string(generation_));
    std::string admin = dir_ / ("admin" + std::to_string(generation_));
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(admin);
    if (!adminFile.empty()) WriteFile(admin + "/Velmora.settings", adminFile);
    ZELSettingRepository* fresh = zel::testing::OpenIsolatedRepository("Velmora", user.c_str(), admin.c_str());
    ASSERT_NE(fresh, nullptr);
    ZELHVLSettingsTestAccess::Repository() = fresh;
    delete repository_;
    repository_ = fresh;
    userFolder_ = user;
    adminFolder_ = admin;
    ClearCalls();
  }

  // Calls made on the bound repository since the last ClearCalls.
  std::vector<zel::testing::RepositoryCallRecord> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  ZELHVLSettings* settings_ = nullptr;
  ZELSettingRepository* repository_ = nullptr;
  std::string userFolder_;
  std::string adminFolder_;
  TempDir dir_;

 private:
  static void Record(const zel::testing::RepositoryCallRecord& record, void* context) {
    auto* self = static_cast<BoundController*>(context);
    if (record.repository != self->repository_) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->calls_.push_back(record);
  }

  ScopedEnv userEnv_;
  ScopedEnv adminEnv_;
  int generation_ = 0;
  std::mutex mutex_;
  std::vector<zel::testing::RepositoryCallRecord> calls_;
};

}  // namespace zel::test
