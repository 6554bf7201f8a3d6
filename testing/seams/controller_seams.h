// The test library of the settings controller: its class-wide members (ZELHVLSettings.h), which
// are private and which its installed header names no friend for. Only the test build of
// ZELSurfacicResourcesInit defines these.
#pragma once

#include "ZELSurfacicResourcesInitExport.h"

class ZELHVLSettings;
class ZELSettingRepository;

namespace zel::testing {

// The shared instance (_MyThis), null while there is none; read as GetHVLSettings reads it.
ZEL_SURFACIC_API ZELHVLSettings* SharedController() noexcept;
// The repository every accessor goes to (_Repository), and the binding of tests: to a repository
// of theirs, or to none (getters answer defaults, setters do nothing).
ZEL_SURFACIC_API ZELSettingRepository* ControllerRepository() noexcept;
ZEL_SURFACIC_API void BindController(ZELSettingRepository* repository) noexcept;
// The answer of the last GetVelmoraVersion (_version; -1 before the first).
ZEL_SURFACIC_API int ControllerVersion() noexcept;

}  // namespace zel::testing
