// Export macro of the ZELSurfacicResourcesInit library.
#pragma once

#if defined(ZEL_BUILDING_SURFACIC)
#define ZEL_SURFACIC_API __attribute__((visibility("default")))
#else
#define ZEL_SURFACIC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Module marker looked up by the application's loader: does nothing, answers 1.
ZEL_SURFACIC_API int QUILLON_BLV2_INTERNAL_ZELSurfacicResourcesInit(void);
#ifdef __cplusplus
}
#endif
