// Export macro of the ZELInteractiveInterfaces library.
#pragma once

#if defined(ZEL_BUILDING_INTERACTIVE)
#define ZEL_INTERACTIVE_API __attribute__((visibility("default")))
#else
#define ZEL_INTERACTIVE_API
#endif
