// The controller itself: its class-wide state, the shared instance, construction and
// destruction, the version query and the whole-repository operations.
#include "ZELHVLSettings.h"

#include <atomic>
#include <mutex>

#include "ZELGetEnvValue.h"
#include "ZELSettingRepository.h"

ZELHVLSettings* ZELHVLSettings::_MyThis = nullptr;
ZELSettingRepository* ZELHVLSettings::_Repository = nullptr;
int ZELHVLSettings::_version = -1;

namespace {

// _MyThis is read without a lock by every caller of GetHVLSettings, so every access to it is
// atomic; the lock only serialises creating (and uninstalling) the shared instance.
std::mutex g_sharedLock;

std::atomic_ref<ZELHVLSettings*> SharedSlot(ZELHVLSettings*& slot) { return std::atomic_ref(slot); }

// Kept out of line so that the getter's usual path is one acquire load and a return.
[[gnu::noinline]] ZELHVLSettings* CreateShared(ZELHVLSettings*& slot) {
  std::lock_guard<std::mutex> hold(g_sharedLock);
  if (ZELHVLSettings* existing = SharedSlot(slot).load(std::memory_order_relaxed)) return existing;
  // ZELBaseUnknown's operator new yields null instead of throwing; then nothing is constructed
  // and the next call tries again.
  ZELHVLSettings* created = new ZELHVLSettings;
  SharedSlot(slot).store(created, std::memory_order_release);
  return created;
}

}  // namespace

ZELHVLSettings* ZELHVLSettings::GetHVLSettings() {
  if (ZELHVLSettings* shared = SharedSlot(_MyThis).load(std::memory_order_acquire)) return shared;
  return CreateShared(_MyThis);
}

ZELHVLSettings::ZELHVLSettings() {
  // A failed open stays unbound, and the next construction tries again.
  if (!_Repository)
    _Repository = ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
  InitKRTSettings();
  Commit();
}

ZELHVLSettings::ZELHVLSettings(const ZELHVLSettings& other) = default;

ZELHVLSettings& ZELHVLSettings::operator=(const ZELHVLSettings& other) = default;

// Only the shared instance uninstalls itself. Other modules hold the shared pointer without a
// reference, so destroying a copy or a directly built instance leaves the shared one alone.
ZELHVLSettings::~ZELHVLSettings() {
  std::lock_guard<std::mutex> hold(g_sharedLock);
  if (SharedSlot(_MyThis).load(std::memory_order_relaxed) == this)
    SharedSlot(_MyThis).store(nullptr, std::memory_order_release);
}

int ZELHVLSettings::GetVelmoraVersion() {
  int version = ZELGetEnvValue("ODT_HVL_WITHOUT_TWZ4", nullptr) == ZEL_ENV_DEFINED ? 3 : 4;
  // Version queries may meet on several threads; the member keeps the last answer.
  std::atomic_ref<int>(_version).store(version, std::memory_order_relaxed);
  return version;
}

void ZELHVLSettings::Commit() {
  if (_Repository) _Repository->Commit(0);
}

void ZELHVLSettings::Rollback() {
  if (_Repository) _Repository->Rollback();
}

void ZELHVLSettings::Reset() {
  if (_Repository) _Repository->ResetToAdminValues();
}

void ZELHVLSettings::Save() {
  if (!_Repository) return;
  _Repository->Commit(0);
  _Repository->SaveRepository(nullptr);
}
