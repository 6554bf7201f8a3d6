// Meta-classes: one per class name for the life of the process.
// fct_RetrieveMetaObject returns the meta-class registered under a name, creating it on first
// use with the description given; it never returns null, is safe from several threads, and a
// later call with the same name returns the same object whatever else it passes. A null name
// counts as "". Meta-classes are never destroyed, so they stay valid during static destruction.
// Only exhausted memory for a new meta-class ends the process, since null is never an answer.
#pragma once

#include "ZELSystemExport.h"

// How a class takes part in the object tree.
enum ENUMTypeOfClass {
  TypeOfClass_Unknown = 0,
  TypeOfClass_Implementation = 1,  // a class known by name, derived from its base meta-class
  TypeOfClass_Interface = 2,
  TypeOfClass_Extension = 3,
};

class ZEL_SYSTEM_API ZELMetaClass {
 public:
  const char* IsA() const noexcept;                     // the name it was created with
  int IsAKindOf(const char* className) const noexcept;  // 1 for its own name or a base's
  ENUMTypeOfClass GetTypeOfClass() const noexcept;
  ZELMetaClass* GetBaseMetaClass() const noexcept;    // null for a root class
  const char* GetExtendedClassName() const noexcept;  // "ZELNull" when it extends nothing
  const char* GetFrameworkName() const noexcept;      // framework that declared the class
  long GetVersion() const noexcept;                   // release level given at creation

  ZELMetaClass(const ZELMetaClass&) = delete;
  ZELMetaClass& operator=(const ZELMetaClass&) = delete;

 private:
  friend struct ZELMetaClassRegistry;
  ZELMetaClass() = default;
  ~ZELMetaClass() = default;
  // The texts belong to the registry, which never frees them.
  const char* name_ = "";
  ENUMTypeOfClass kind_ = TypeOfClass_Unknown;
  ZELMetaClass* base_ = nullptr;
  const char* extended_ = "ZELNull";
  const char* framework_ = "";
  long version_ = 0;
};

ZEL_SYSTEM_API ZELMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind,
                                                    ZELMetaClass* baseMetaClass, const char* extendedClassName,
                                                    const char* frameworkName, long version) noexcept;
