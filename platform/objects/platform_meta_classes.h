// Meta-class retrieval for the platform's own classes. It bypasses the exported entry point, so
// the platform's classes neither depend on nor show up in an executable that interposes it.
#pragma once

#include "ZELMetaClass.h"

// What fct_RetrieveMetaObject does, without going through its exported symbol.
ZELMetaClass* ZELRetrieveMetaClass(const char* className, ENUMTypeOfClass kind, ZELMetaClass* baseMetaClass,
                                   const char* extendedClassName, const char* frameworkName, long version) noexcept;

// A class of this platform: an implementation class of the framework "ZELSystem", release 1.
ZELMetaClass* ZELPlatformMetaClass(const char* className, ZELMetaClass* baseMetaClass) noexcept;
