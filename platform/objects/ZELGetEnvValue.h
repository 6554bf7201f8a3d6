// Environment lookup.
// Returns 0 when the variable is defined (an empty value counts), non-zero otherwise; names are
// case-sensitive. A non-null value receives a malloc'd copy of the value, made at once and freed
// by the caller with free(), or null when the variable is not defined. When that copy cannot be
// allocated the answer is ZEL_ENV_NO_MEMORY and *value is null.
// Threads: lookups only read the environment, so any number may run at once, beside any other
// reader (getenv). A change of the environment made meanwhile on another thread (setenv, unsetenv,
// putenv, clearenv, a write to environ) is not safe beside them: the C library may move or free
// the environment under a reader, and no lock of this platform can order calls that do not take
// it. A program that changes its environment does so before other threads look it up.
#pragma once

#include "ZELSystemExport.h"

inline constexpr int ZEL_ENV_DEFINED = 0;
inline constexpr int ZEL_ENV_UNDEFINED = 1;
inline constexpr int ZEL_ENV_NO_MEMORY = 2;

ZEL_SYSTEM_API int ZELGetEnvValue(const char* name, char** value) noexcept;
