#include <mutex>
#include <new>

#include "settings_repository_state.h"
#include "zel_test_seams.h"

namespace zel::settings {

std::string InvariantProblem(ZELSettingRepositoryState& state) {
  std::lock_guard<zel::ProcessLock> saving(state.saving);
  if (const char* problem = state.userFile.Problem(); *problem) return problem;
  std::lock_guard<zel::ShortLock> memory(state.memory);
  return state.store.CheckInvariants();
}

}  // namespace zel::settings

namespace zel::testing {

std::string RepositoryInvariantProblem(const ZELSettingRepository& repository) {
  try {
    return settings::InvariantProblem(ZELSettingRepositoryAccess::StateOf(repository));
  } catch (const std::bad_alloc&) {
    return "out of memory while checking the repository";
  }
}

}  // namespace zel::testing
