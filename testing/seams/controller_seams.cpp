/*
 * Gives tests access to three private static members of ZELHVLSettings. Each tag declares an
 * AddressOf that the matching PrivateMember instantiation defines, and the functions go through
 * that address at every call, so they see and change the live member.
 */
#include "controller_seams.h"

#include <atomic>

#include "ZELHVLSettings.h"
#include "private_member.h"

namespace zel::testing {

// The members are static, so Type is an ordinary pointer, not a pointer to member.
struct SharedOf {
  using Type = ZELHVLSettings**;
  friend Type AddressOf(SharedOf);
};
struct RepositoryOf {
  using Type = ZELSettingRepository**;
  friend Type AddressOf(RepositoryOf);
};
struct VersionOf {
  using Type = int*;
  friend Type AddressOf(VersionOf);
};
template struct PrivateMember<SharedOf, &ZELHVLSettings::_MyThis>;
template struct PrivateMember<RepositoryOf, &ZELHVLSettings::_Repository>;
template struct PrivateMember<VersionOf, &ZELHVLSettings::_version>;

ZELHVLSettings* SharedController() noexcept {
  // The only atomic access here; the repository and the version are read and written plainly.
  return std::atomic_ref<ZELHVLSettings*>(*AddressOf(SharedOf())).load(std::memory_order_acquire);
}

ZELSettingRepository* ControllerRepository() noexcept { return *AddressOf(RepositoryOf()); }

void BindController(ZELSettingRepository* repository) noexcept { *AddressOf(RepositoryOf()) = repository; }

int ControllerVersion() noexcept { return *AddressOf(VersionOf()); }

}  // namespace zel::testing
