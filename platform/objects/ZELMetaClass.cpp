/*
 * Keeps one meta-class per name in a mutex-guarded map and answers queries from the created
 * objects. The free functions all end in ZELMetaClassRegistry::Retrieve, which either returns the
 * entry found or builds one and enters it under the same lock. No field changes after that, which
 * is why the ZELMetaClass queries read without locking. A base is set only at creation and must
 * already exist by then, so following base_ ends at a root.
 */
#include "ZELMetaClass.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "platform_meta_classes.h"

struct ZELMetaClassRegistry {
  std::mutex lock;
  // Keyed by the meta-class's own name text, which lives as long as the registry.
  std::map<std::string_view, ZELMetaClass*, std::less<>> byName;

  // Leaked on purpose: objects destroyed during static destruction may still ask for their
  // meta-class, and every meta-class must outlive them.
  static ZELMetaClassRegistry& Instance() {
    static ZELMetaClassRegistry* registry = new ZELMetaClassRegistry;
    return *registry;
  }

  // A copy of text, NUL-terminated, at out; returns the byte after it.
  static char* Keep(std::string_view text, char* out) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out + text.size() + 1;
  }

  ZELMetaClass* Retrieve(const char* className, ENUMTypeOfClass kind, ZELMetaClass* base, const char* extended,
                         const char* framework, long version) {
    std::string_view name = className ? className : "";
    // Held from the search to the insertion: if two threads could both miss the same name, each
    // would create a meta-class and one caller would hold an object that is not in the map.
    std::lock_guard<std::mutex> guard(lock);
    auto found = byName.find(name);
    if (found != byName.end()) return found->second;
    std::string_view extendedName = extended && *extended ? extended : "ZELNull";
    std::string_view frameworkName = framework ? framework : "";
    // The three texts in one block, kept with the meta-class for the life of the process.
    char* nameText = new char[name.size() + extendedName.size() + frameworkName.size() + 3];
    // Each Keep returns where the next text starts. For the name Ab, no extended class and the
    // framework ZELSystem, the block has 2 + 7 + 9 + 3 = 21 bytes, the 3 being the terminators,
    // and the texts start at 0, 3 and 11.
    char* extendedText = Keep(name, nameText);
    char* frameworkText = Keep(extendedName, extendedText);
    Keep(frameworkName, frameworkText);
    auto* meta = new ZELMetaClass;
    meta->name_ = nameText;
    meta->extended_ = extendedText;
    meta->framework_ = frameworkText;
    meta->kind_ = kind;
    meta->base_ = base;
    meta->version_ = version;
    // The key must view the kept copy, not className, whose storage belongs to the caller and may
    // be gone by the next search.
    byName.emplace(std::string_view(meta->name_, name.size()), meta);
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

const char* ZELMetaClass::IsA() const noexcept { return name_; }

int ZELMetaClass::IsAKindOf(const char* className) const noexcept {
  if (!className) return 0;
  for (const ZELMetaClass* meta = this; meta; meta = meta->base_)
    if (std::strcmp(meta->name_, className) == 0) return 1;
  return 0;
}

ENUMTypeOfClass ZELMetaClass::GetTypeOfClass() const noexcept { return kind_; }
ZELMetaClass* ZELMetaClass::GetBaseMetaClass() const noexcept { return base_; }
const char* ZELMetaClass::GetExtendedClassName() const noexcept { return extended_; }
const char* ZELMetaClass::GetFrameworkName() const noexcept { return framework_; }
long ZELMetaClass::GetVersion() const noexcept { return version_; }
