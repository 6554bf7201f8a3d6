/*
 * Implements the root object: a reference count that starts at one and deletes the object at zero,
 * and type questions answered through a meta-class. Both QueryInterface forms only decide whether
 * the type matches; Answer then writes the result and takes the caller's reference. The query by
 * name reaches the virtual GetMetaObject by way of IsAKindOf, so a derived class's own meta-class
 * decides it. Unsupported operations return E_NOTIMPL.
 */
#include "ZELBaseUnknown.h"

#include <atomic>

#include "ZELAllocation.h"
#include "ZELMetaClass.h"
#include "platform_meta_classes.h"

const IID IID_ZELBaseUnknown = {0xdaeb36a6, 0x5ce3, 0x4b9a, {0xbc, 0x05, 0x9b, 0xd4, 0x54, 0xc8, 0xd5, 0x82}};

namespace {

// The count is a plain member, so that the class's layout does not depend on how a caller's
// standard library lays out an atomic; every access goes through an atomic reference to it.
using ReferenceCount = std::atomic_ref<unsigned long>;
static_assert(ReferenceCount::is_always_lock_free);
// atomic_ref requires its target to be aligned to required_alignment; this proves that the plain
// member's natural alignment is enough.
static_assert(ReferenceCount::required_alignment <= alignof(unsigned long));

}  // namespace

ZELBaseUnknown::ZELBaseUnknown() noexcept : references_(1) {}
ZELBaseUnknown::ZELBaseUnknown(const ZELBaseUnknown&) noexcept : references_(1) {}
ZELBaseUnknown& ZELBaseUnknown::operator=(const ZELBaseUnknown&) noexcept { return *this; }
ZELBaseUnknown::~ZELBaseUnknown() = default;

namespace {
HRESULT Answer(ZELBaseUnknown* self, bool supported, void** object) {
  if (!object) return E_INVALIDARG;
  if (!supported) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  self->AddRef();
  *object = self;
  return S_OK;
}
}  // namespace

HRESULT ZELBaseUnknown::QueryInterface(const IID& iid, void** object) {
  return Answer(this, iid == IID_ZELBaseUnknown, object);
}

HRESULT ZELBaseUnknown::QueryInterface(const char* interfaceName, void** object) {
  return Answer(this, interfaceName && IsAKindOf(interfaceName), object);
}

unsigned long ZELBaseUnknown::AddRef() {
  // Relaxed order is enough because the caller already holds a reference, which keeps the object
  // alive during the increment. fetch_add returns the old count, hence the + 1.
  return ReferenceCount(references_).fetch_add(1, std::memory_order_relaxed) + 1;
}

unsigned long ZELBaseUnknown::Release() {
  // The release half publishes this thread's writes to the object; the acquire half lets the
  // thread that reaches zero see the other threads' writes before the destructor runs. The count
  // is kept in a local because references_ is gone after the delete.
  unsigned long left = ReferenceCount(references_).fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

unsigned long ZELBaseUnknown::GetReferenceCount() const {
  // atomic_ref needs a non-const object; the load does not change it.
  return ReferenceCount(const_cast<unsigned long&>(references_)).load(std::memory_order_relaxed);
}

HRESULT ZELBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}

HRESULT ZELBaseUnknown::GetTypeInfo(unsigned int, unsigned long, void** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT ZELBaseUnknown::GetIDsOfNames(const IID&, char**, unsigned int, unsigned long, long*) { return E_NOTIMPL; }

HRESULT ZELBaseUnknown::Invoke(long, const IID&, unsigned long, unsigned short, void*, void*, void*, unsigned int*) {
  return E_NOTIMPL;
}

ZELMetaClass* ZELBaseUnknown::MetaObject() {
  static ZELMetaClass* const meta = ZELPlatformMetaClass("ZELBaseUnknown", nullptr);
  return meta;
}

ZELMetaClass* ZELBaseUnknown::GetMetaObject() const { return MetaObject(); }

// Both ask the object's own meta-class, so a class that overrides only GetMetaObject answers right.
const char* ZELBaseUnknown::IsA() const { return GetMetaObject()->IsA(); }
int ZELBaseUnknown::IsAKindOf(const char* className) const { return GetMetaObject()->IsAKindOf(className); }

ZELBaseUnknown* ZELBaseUnknown::GetImpl(int) const { return const_cast<ZELBaseUnknown*>(this); }
HRESULT ZELBaseUnknown::SetImpl(ZELBaseUnknown*) { return E_NOTIMPL; }
int ZELBaseUnknown::IsNull() const { return 0; }
int ZELBaseUnknown::IsEqual(const ZELBaseUnknown* other) const { return other == this; }
HRESULT ZELBaseUnknown::ChangeComponentState(int, int, const void*) { return E_NOTIMPL; }

void* ZELBaseUnknown::operator new(std::size_t size) noexcept { return ZELAllocate(size); }
void ZELBaseUnknown::operator delete(void* memory) noexcept { ZELFree(memory); }
