// The test library of the platform: what the test build of ZELSystem (its sources compiled again
// with ZEL_TEST_SEAMS and this folder's, linked by the tests and never installed) offers tests
// beyond the public interface. The shipped libraries have none of it (platform/test_seam_points.h).
// - Allocations: make the nth allocation through the platform's allocation functions fail.
// - Repositories outside the process-wide registry, each with its own Env (testing/fault_env.h),
//   mandatory folder and lock wait; the invariants of a repository's state.
// - For repositories that GetRepository opens from now on (the controller's, the tool's): where
//   the mandatory folder is and how long a save or an admin edit waits for a lock. A test program
//   whose child processes need either calls these itself, before anything opens a repository.
// - An observer of every repository call.
#pragma once

#include <string>

#include "ZELSystemExport.h"
#include "test_seam_points.h"

class ZELSettingRepository;

namespace zel::io {
class Env;
}

namespace zel::testing {

// The nth allocation through the platform's allocation functions from now fails (1 = the next
// one), and so do the count - 1 after it; nth 0 disarms. AllocationsSeen counts allocations since
// the last arming.
ZEL_SYSTEM_API void FailAllocation(int nth, int count = 1) noexcept;
ZEL_SYSTEM_API int AllocationsSeen() noexcept;

// How a repository outside the registry is opened. Without mandatoryFolder it has no mandatory
// layer; with it, that folder is its mandatory layer, ahead of the admin path. Without env it
// reaches the system through PosixEnv(). lockWaitMs: how long its saves wait for the file's lock
// (0: a held lock fails at once).
struct RepositoryOptions {
  const char* mandatoryFolder = nullptr;
  zel::io::Env* env = nullptr;
  int lockWaitMs = 10000;
  const char* schemaPath = nullptr;  // its declaration folders, ':'-separated; null: none
};
// A repository of that name on the given user folder and admin path (':'-separated, most
// authoritative first), outside the process-wide registry; the caller deletes it (before its
// Env goes). Null when the name is invalid.
ZEL_SYSTEM_API ZELSettingRepository* OpenIsolatedRepository(const char* name, const char* userFolder,
                                                            const char* adminPath,
                                                            const RepositoryOptions& options = {});
ZEL_SYSTEM_API ZELSettingRepository* OpenIsolatedRepository(const char* name, const char* userFolder,
                                                            const char* adminPath, const char* mandatoryFolder);

// Why the repository's state is not one its calls can leave: a key's dirty, rollback and merged
// flags against the lists they stand for, its user and admin entries against their flags, the
// key index, what it knows of the user file. "" when every invariant holds. Waits for a save or
// refresh that runs on another thread.
ZEL_SYSTEM_API std::string RepositoryInvariantProblem(const ZELSettingRepository& repository);

// The mandatory admin folder of every repository GetRepository opens from now on; null restores
// the folder fixed when the library was built.
ZEL_SYSTEM_API void SetMandatorySettingsFolder(const char* folder) noexcept;
// How long the saves of repositories GetRepository opens from now on, and admin edits
// (ZELSettingFile), wait for a file's lock (built: 10000 ms; 0: a held lock fails at once).
ZEL_SYSTEM_API void SetSaveLockTimeout(int milliseconds) noexcept;

// Every repository call, in order, as it returns. type: 'i' int, 's' short, 'd' double,
// 'S' string, 0 for calls that carry no values. Null observer stops observing.
using seams::RepositoryCall;
struct RepositoryCallRecord {
  RepositoryCall call;
  std::string key;  // empty for calls without a key
  char type;
  long count;
  long status;
  const ZELSettingRepository* repository;
};
typedef void (*RepositoryObserver)(const RepositoryCallRecord& record, void* context);
ZEL_SYSTEM_API void ObserveRepositoryCalls(RepositoryObserver observer, void* context) noexcept;

}  // namespace zel::testing
