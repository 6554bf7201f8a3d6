/*
 * Defines one C-linkage function that takes no arguments and returns 1.
 */
#include "ZELSurfacicResourcesInitExport.h"

extern "C" int QUILLON_BLV2_INTERNAL_ZELSurfacicResourcesInit(void) { return 1; }
