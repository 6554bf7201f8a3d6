// Export macro of the ZELSystem library: the platform's public interface is exported, the rest hidden.
#pragma once

#if defined(ZEL_BUILDING_SYSTEM)
#define ZEL_SYSTEM_API __attribute__((visibility("default")))
#else
#define ZEL_SYSTEM_API
#endif
