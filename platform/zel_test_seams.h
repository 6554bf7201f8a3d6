// Test seams of the platform: make the Nth allocation or file operation fail, shorten the wait
// for a save's lock, observe the repository's calls, open a repository outside the process-wide
// registry, move the mandatory admin folder. Exported so that the tests of every library reach the one copy inside
// ZELSystem; production code never calls them.
#pragma once

#include <string>

#include "ZELSystemExport.h"

class ZELSettingRepository;

namespace zel::testing {

// The nth allocation through ZELAllocation.h from now fails (1 = the next one), and so do the
// count - 1 after it; nth 0 disarms. AllocationsSeen counts allocations since the last arming.
ZEL_SYSTEM_API void FailAllocation(int nth, int count = 1) noexcept;
ZEL_SYSTEM_API int AllocationsSeen() noexcept;

// The nth file-system call of the settings platform from now fails with errno `error`
// (1 = the next one); nth 0 disarms. FileCallsSeen counts calls since the last arming.
ZEL_SYSTEM_API void FailFileCall(int nth, int error) noexcept;
ZEL_SYSTEM_API int FileCallsSeen() noexcept;

// Just before the nth file-system call of the settings platform from now (1 = the next one),
// hook(context) runs once, on the calling thread (to change a file while it is being read, say);
// nth 0 disarms. Arming either seam starts FileCallsSeen from 0 again.
ZEL_SYSTEM_API void RunAtFileCall(int nth, void (*hook)(void* context), void* context) noexcept;

// How long a save waits for the file's lock before it fails (default 10000 ms).
ZEL_SYSTEM_API void SetSaveLockTimeout(int milliseconds) noexcept;

// Every repository call, in order, as it returns. type: 'i' int, 's' short, 'd' double,
// 'S' string, 0 for calls that carry no values. Null observer stops observing.
enum class RepositoryCall { Read, Write, Commit, Rollback, ResetToAdminValues, GetInfo, Save };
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

// A repository of that name on the given user folder and admin path (':'-separated, most
// authoritative first), outside the process-wide registry; the caller deletes it. Null when the
// name is invalid. Without mandatoryFolder it has no mandatory layer; with it, that folder is its
// mandatory layer, ahead of the admin path.
ZEL_SYSTEM_API ZELSettingRepository* OpenIsolatedRepository(const char* name, const char* userFolder,
                                                            const char* adminPath);
ZEL_SYSTEM_API ZELSettingRepository* OpenIsolatedRepository(const char* name, const char* userFolder,
                                                            const char* adminPath, const char* mandatoryFolder);

// The mandatory admin folder of every repository opened from now on (GetRepository); null
// restores the folder fixed when the library was built. Nothing else can move it: no variable
// of the environment does. A test program whose child processes need it moved calls this
// itself, before anything opens a repository.
ZEL_SYSTEM_API void SetMandatorySettingsFolder(const char* folder) noexcept;

// Why the repository's state is not one its calls can leave: a key's dirty, rollback and merged
// flags against the lists they stand for, its user and admin entries against their flags, the
// key index, what it knows of the user file. "" when every invariant holds. Waits for a save or
// refresh that runs on another thread.
ZEL_SYSTEM_API std::string RepositoryInvariantProblem(const ZELSettingRepository& repository);

}  // namespace zel::testing
