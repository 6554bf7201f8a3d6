// Root of the platform's object tree.
// - Virtual operations keep a fixed slot order that other modules rely on; the ones this
//   platform does not support answer a failure status (E_NOTIMPL, E_NOINTERFACE), never crash.
// - Reference counted: a new object holds one reference; the Release that drops the last one
//   destroys it through its virtual destructor and the class-level operator delete. The count
//   is atomic, so references may be taken and dropped from several threads.
// - Class-level operator new never throws: it yields null when memory fails,
//   and the new-expression then constructs nothing.
#pragma once

#include <cstddef>

#include "ZELDataTypes.h"
#include "ZELSystemExport.h"

class ZELMetaClass;

ZEL_SYSTEM_API extern const IID IID_ZELBaseUnknown;

class ZEL_SYSTEM_API ZELBaseUnknown {
 public:
  ZELBaseUnknown() noexcept;
  ZELBaseUnknown(const ZELBaseUnknown& other) noexcept;             // the copy starts with one reference
  ZELBaseUnknown& operator=(const ZELBaseUnknown& other) noexcept;  // keeps this object's count

  // Slots 1-8. QueryInterface adds a reference for the caller when it answers the object;
  // otherwise *object is null (E_NOINTERFACE), or untouched when object itself is null (E_INVALIDARG).
  virtual HRESULT QueryInterface(const IID& iid, void** object);  // this, for IID_ZELBaseUnknown
  virtual unsigned long AddRef();
  virtual unsigned long Release();
  virtual HRESULT GetTypeInfoCount(unsigned int* count);
  virtual HRESULT GetTypeInfo(unsigned int index, unsigned long locale, void** typeInfo);
  virtual HRESULT GetIDsOfNames(const IID& iid, char** names, unsigned int count, unsigned long locale, long* ids);
  virtual HRESULT Invoke(long id, const IID& iid, unsigned long locale, unsigned short flags, void* params,
                         void* result, void* exceptionInfo, unsigned int* argumentError);
  virtual HRESULT QueryInterface(const char* interfaceName, void** object);  // this, for a class it is a kind of
  // Slot 9.
  virtual ~ZELBaseUnknown();
  // Slots 10-17.
  virtual ZELMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;                          // class name
  virtual int IsAKindOf(const char* className) const;       // 1 for its class or a base class
  virtual ZELBaseUnknown* GetImpl(int level = 0) const;     // the implementation object: itself
  virtual HRESULT SetImpl(ZELBaseUnknown* implementation);  // not supported: E_NOTIMPL
  virtual int IsNull() const;                               // 0: a live object is never null
  virtual int IsEqual(const ZELBaseUnknown* other) const;   // 1 when other is this object
  virtual HRESULT ChangeComponentState(int fromState, int toState, const void* data);  // E_NOTIMPL

  static ZELMetaClass* MetaObject();

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

  unsigned long GetReferenceCount() const;

 private:
  unsigned long references_;  // only ever accessed atomically, out of line
};
