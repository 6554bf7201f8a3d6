// Environment lookup, safe from several threads.
// Returns 0 when the variable is defined (an empty value counts), non-zero otherwise; names are
// case-sensitive. A non-null value receives a malloc'd copy of the value, freed by the caller
// with free(), or null when the variable is not defined. When that copy cannot be allocated the
// answer is ZEL_ENV_NO_MEMORY and *value is null.
#pragma once

#include "ZELSystemExport.h"

inline constexpr int ZEL_ENV_DEFINED = 0;
inline constexpr int ZEL_ENV_UNDEFINED = 1;
inline constexpr int ZEL_ENV_NO_MEMORY = 2;

ZEL_SYSTEM_API int ZELGetEnvValue(const char* name, char** value) noexcept;
