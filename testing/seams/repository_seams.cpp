// The repository's side of the test build: repositories outside the registry, with their own Env,
// mandatory folder and lock wait; the defaults GetRepository takes in the test build; the call
// observer; the invariant check.
#include <atomic>
#include <mutex>
#include <new>
#include <optional>

#include "ZELSettingRepository.h"
#include "private_member.h"
#include "settings_file_replace.h"
#include "settings_locations.h"
#include "settings_repository_state.h"
#include "zel_test_seams.h"

namespace zel::testing {

// The repository's state (private: ZELSettingRepository.h names no friend).
struct StateOf {
  using Type = ZELSettingRepositoryState* ZELSettingRepository::*;
  friend Type AddressOf(StateOf);
};
template struct PrivateMember<StateOf, &ZELSettingRepository::state_>;

namespace {

// What the test program set for the repositories GetRepository opens.
struct Defaults {
  std::mutex lock;
  std::optional<std::string> mandatoryFolder;
  std::atomic<int> lockWaitMs{-1};  // -1: the built wait
};

// Read by repositories opened at any time, out of memory too: made without allocating, never
// destroyed.
Defaults& TheDefaults() noexcept {
  static union Kept {
    Kept() : defaults() {}
    ~Kept() {}  // NOLINT(modernize-use-equals-default): "= default" would destroy the member
    Defaults defaults;
  } kept;
  return kept.defaults;
}

std::atomic<RepositoryObserver> g_observer{nullptr};
std::atomic<void*> g_observerContext{nullptr};

}  // namespace

ZELSettingRepository* OpenIsolatedRepository(const char* name, const char* userFolder, const char* adminPath,
                                             const RepositoryOptions& options) {
  if (!name || !settings::RepositoryNameProblem(name).empty() || !userFolder) return nullptr;
  try {
    std::vector<settings::AdminFolder> folders;
    if (options.mandatoryFolder) folders.push_back({options.mandatoryFolder, settings::AdminLayerKind::Mandatory});
    for (std::string& folder : settings::SplitFolderList(adminPath ? adminPath : ""))
      folders.push_back({std::move(folder), settings::AdminLayerKind::Named});
    io::Env& env = options.env ? *options.env : io::PosixEnv();
    const std::chrono::milliseconds wait(options.lockWaitMs > 0 ? options.lockWaitMs : 0);
    return settings::OpenRepository(name, userFolder, folders, env, wait,
                                    settings::SplitFolderList(options.schemaPath ? options.schemaPath : ""))
        .release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ZELSettingRepository* OpenIsolatedRepository(const char* name, const char* userFolder, const char* adminPath,
                                             const char* mandatoryFolder) {
  RepositoryOptions options;
  options.mandatoryFolder = mandatoryFolder;
  return OpenIsolatedRepository(name, userFolder, adminPath, options);
}

std::string RepositoryInvariantProblem(const ZELSettingRepository& repository) {
  try {
    return settings::InvariantProblem(*(repository.*AddressOf(StateOf())));
  } catch (const std::bad_alloc&) {
    return "out of memory while checking the repository";
  }
}

void SetMandatorySettingsFolder(const char* folder) noexcept {
  Defaults& defaults = TheDefaults();
  std::lock_guard<std::mutex> lock(defaults.lock);
  try {
    if (folder)
      defaults.mandatoryFolder = folder;
    else
      defaults.mandatoryFolder.reset();
  } catch (const std::bad_alloc&) {
    defaults.mandatoryFolder.reset();
  }
}

void SetSaveLockTimeout(int milliseconds) noexcept {
  TheDefaults().lockWaitMs.store(milliseconds > 0 ? milliseconds : 0, std::memory_order_relaxed);
}

void ObserveRepositoryCalls(RepositoryObserver observer, void* context) noexcept {
  g_observerContext.store(context, std::memory_order_release);
  g_observer.store(observer, std::memory_order_release);
  seams::g_observing.store(observer != nullptr, std::memory_order_release);
}

}  // namespace zel::testing

namespace zel::seams {

std::string MandatoryFolder(const std::string& built) {
  testing::Defaults& defaults = testing::TheDefaults();
  std::lock_guard<std::mutex> lock(defaults.lock);
  return defaults.mandatoryFolder ? *defaults.mandatoryFolder : built;
}

std::chrono::milliseconds SaveLockWait(std::chrono::milliseconds built) noexcept {
  const int set = testing::TheDefaults().lockWaitMs.load(std::memory_order_relaxed);
  return set < 0 ? built : std::chrono::milliseconds(set);
}

std::atomic<bool> g_observing{false};

void NoteCall(const ZELSettingRepository* repository, RepositoryCall call, const char* key, char type, long count,
              long status) noexcept {
  testing::RepositoryObserver observer = testing::g_observer.load(std::memory_order_acquire);
  if (!observer) return;
  try {
    testing::RepositoryCallRecord record{call, key ? key : "", type, count, status, repository};
    observer(record, testing::g_observerContext.load(std::memory_order_acquire));
  } catch (const std::bad_alloc&) {
    // An observer without the memory for its record misses the call; the call itself stands.
  }
}

}  // namespace zel::seams
