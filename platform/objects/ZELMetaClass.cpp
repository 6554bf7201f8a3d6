#include "ZELMetaClass.h"

#include <map>
#include <mutex>
#include <string_view>

#include "platform_meta_classes.h"

struct ZELMetaClassRegistry {
  std::mutex lock;
  std::map<std::string, ZELMetaClass*, std::less<>> byName;

  // Leaked on purpose: objects destroyed during static destruction may still ask for their
  // meta-class, and every meta-class must outlive them.
  static ZELMetaClassRegistry& Instance() {
    static ZELMetaClassRegistry* registry = new ZELMetaClassRegistry;
    return *registry;
  }

  ZELMetaClass* Retrieve(const char* className, ENUMTypeOfClass kind, ZELMetaClass* base, const char* extended,
                         const char* framework, long version) {
    std::string_view name = className ? className : "";
    std::lock_guard<std::mutex> guard(lock);
    auto found = byName.find(name);
    if (found != byName.end()) return found->second;
    auto* meta = new ZELMetaClass;
    meta->name_ = name;
    meta->kind_ = kind;
    meta->base_ = base;
    if (extended && *extended) meta->extended_ = extended;
    if (framework) meta->framework_ = framework;
    meta->version_ = version;
    byName.emplace(meta->name_, meta);
    return meta;
  }
};

ZELMetaClass* ZELRetrieveMetaClass(const char* className, ENUMTypeOfClass kind, ZELMetaClass* baseMetaClass,
                                   const char* extendedClassName, const char* frameworkName, long version) noexcept {
  return ZELMetaClassRegistry::Instance().Retrieve(className, kind, baseMetaClass, extendedClassName, frameworkName,
                                                   version);
}

ZELMetaClass* ZELPlatformMetaClass(const char* className, ZELMetaClass* baseMetaClass) noexcept {
  return ZELRetrieveMetaClass(className, TypeOfClass_Implementation, baseMetaClass, nullptr, "ZELSystem", 1);
}

ZELMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind, ZELMetaClass* baseMetaClass,
                                     const char* extendedClassName, const char* frameworkName, long version) noexcept {
  return ZELRetrieveMetaClass(className, kind, baseMetaClass, extendedClassName, frameworkName, version);
}

const char* ZELMetaClass::IsA() const noexcept { return name_.c_str(); }

int ZELMetaClass::IsAKindOf(const char* className) const noexcept {
  if (!className) return 0;
  for (const ZELMetaClass* meta = this; meta; meta = meta->base_)
    if (meta->name_ == className) return 1;
  return 0;
}

ENUMTypeOfClass ZELMetaClass::GetTypeOfClass() const noexcept { return kind_; }
ZELMetaClass* ZELMetaClass::GetBaseMetaClass() const noexcept { return base_; }
const char* ZELMetaClass::GetExtendedClassName() const noexcept { return extended_.c_str(); }
const char* ZELMetaClass::GetFrameworkName() const noexcept { return framework_.c_str(); }
long ZELMetaClass::GetVersion() const noexcept { return version_; }
