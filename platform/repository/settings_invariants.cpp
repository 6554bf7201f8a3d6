/*
 * Returns the user file's problem if it has one, otherwise the store's.
 */
#include <mutex>

#include "settings_repository_state.h"

namespace zel::settings {

std::string InvariantProblem(ZELSettingRepositoryState& state) {
  std::lock_guard<zel::ProcessLock> saving(state.saving);
  if (const char* problem = state.userFile.Problem(); *problem) return problem;
  // Taken while saving is held, so keep that order.
  std::lock_guard<zel::ShortLock> memory(state.memory);
  return state.store.CheckInvariants();
}

}  // namespace zel::settings
