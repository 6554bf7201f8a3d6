// The few places where the test build of the libraries reaches into them. The shipped libraries
// are compiled without ZEL_TEST_SEAMS: there every point below is a constant that the compiler
// folds away, so they carry no seam, no state of one and no symbol of one. The test build (the
// libraries compiled again with ZEL_TEST_SEAMS, never installed) has the test library answer them
// (testing/seams/, whose zel_test_seams.h says what tests set).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <string>

#include "ZELSystemExport.h"

class ZELSettingRepository;

namespace zel::seams {

// The repository's calls, as the test build's observer hears of them.
enum class RepositoryCall { Read, Write, Commit, Rollback, ResetToAdminValues, GetInfo, Save };

#if ZEL_TEST_SEAMS
// This allocation must fail (zel::testing::FailAllocation).
ZEL_SYSTEM_API bool AllocationFails() noexcept;
// The mandatory folder of repositories opened by GetRepository: built, or where a test moved it.
std::string MandatoryFolder(const std::string& built);
// How long a save or an admin edit waits for a file's lock: built, or a test's wait.
std::chrono::milliseconds SaveLockWait(std::chrono::milliseconds built) noexcept;
// A repository call as it returns, for the observer a test installed (if any): a load and a test
// on every call, as the observer is not there.
extern std::atomic<bool> g_observing;
void NoteCall(const ZELSettingRepository* repository, RepositoryCall call, const char* key, char type, long count,
              long status) noexcept;
inline void ObserveCall(const ZELSettingRepository* repository, RepositoryCall call, const char* key, char type,
                        long count, long status) noexcept {
  if (g_observing.load(std::memory_order_acquire)) [[unlikely]]
    NoteCall(repository, call, key, type, count, status);
}
#else
constexpr bool AllocationFails() noexcept { return false; }
inline std::string MandatoryFolder(const std::string& built) { return built; }
constexpr std::chrono::milliseconds SaveLockWait(std::chrono::milliseconds built) noexcept { return built; }
inline void ObserveCall(const ZELSettingRepository*, RepositoryCall, const char*, char, long, long) noexcept {}
#endif

// An array of n default-initialised T, released by the caller with delete[]; null when memory
// fails: what the libraries hand their callers.
template <class T>
T* NewArray(std::size_t n) noexcept {
  if (AllocationFails()) return nullptr;
  return new (std::nothrow) T[n];
}

}  // namespace zel::seams
