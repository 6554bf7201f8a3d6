// Test fixture: the shared controller bound to a repository of the test's own, made from a
// temporary user folder and admin folder, with the repository's calls recorded. The
// process-wide repository is never opened, so these tests touch no real settings location and
// also pass when run together in one process; Bind gives a test a fresh repository at any time.
// Call the controller through member pointers with std::invoke: GCC 12's vptr check under UBSan
// tests the wrong object in `(settings_->*member)(...)` and fails a correct call.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ZELHVLSettings.h"
#include "ZELSettingRepository.h"
#include "settings_test_support.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace zel::test {

class BoundController : public ::testing::Test {
 protected:
  void SetUp() override {
    Bind("");
    settings_ = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(settings_, nullptr);
    calls_.Take();
  }

  void TearDown() override {
    ZELHVLSettingsTestAccess::SetRepository(nullptr);
    delete repository_;
  }

  // Binds the controller to a fresh repository on a fresh user folder, with one admin folder
  // holding adminFile as its Velmora.settings (none when empty). Forgets the recorded calls.
  void Bind(const std::string& adminFile) {
    ++generation_;
    std::string user = dir_ / ("user" + std::to_string(generation_));
    std::string admin = dir_ / ("admin" + std::to_string(generation_));
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(admin);
    if (!adminFile.empty()) WriteFile(admin + "/Velmora.settings", adminFile);
    ZELSettingRepository* fresh = zel::testing::OpenIsolatedRepository("Velmora", user.c_str(), admin.c_str());
    ASSERT_NE(fresh, nullptr);
    ZELHVLSettingsTestAccess::SetRepository(fresh);
    delete repository_;
    repository_ = fresh;
    userFolder_ = user;
    adminFolder_ = admin;
    calls_.Take();
  }

  TempDir dir_;
  // Should anything open the process-wide repository, it finds these empty folders.
  ScopedEnv userEnv_{"ZEL_USER_SETTINGS_PATH", dir_ / "unused-user"};
  ScopedEnv adminEnv_{"ZEL_ADMIN_SETTINGS_PATH", std::string()};
  CallRecorder calls_;
  ZELHVLSettings* settings_ = nullptr;
  ZELSettingRepository* repository_ = nullptr;
  std::string userFolder_;
  std::string adminFolder_;

 private:
  int generation_ = 0;
};

}  // namespace zel::test
