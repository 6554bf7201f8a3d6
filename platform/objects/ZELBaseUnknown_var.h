// Handle to a platform object: holds one reference while it holds the object.
// Empty when default-constructed; operator! is nonzero when empty; operator-> gives the object.
#pragma once

#include "ZELBaseUnknown.h"

template <class T>
class ZELObjectHandle {
 public:
  ZELObjectHandle() noexcept = default;
  ZELObjectHandle(T* object) noexcept : object_(object) {  // NOLINT: implicit like a pointer
    if (object_) object_->AddRef();
  }
  ZELObjectHandle(const ZELObjectHandle& other) noexcept : ZELObjectHandle(other.object_) {}
  ZELObjectHandle& operator=(const ZELObjectHandle& other) noexcept {
    if (this != &other) Reset(other.object_);
    return *this;
  }
  ZELObjectHandle& operator=(T* object) noexcept {
    Reset(object);
    return *this;
  }
  ~ZELObjectHandle() { Reset(nullptr); }

  int operator!() const noexcept { return object_ == nullptr; }
  T* operator->() const noexcept { return object_; }
  operator T*() const noexcept { return object_; }  // NOLINT: implicit like a pointer

 private:
  void Reset(T* object) noexcept {
    if (object) object->AddRef();
    T* old = object_;
    object_ = object;
    if (old) old->Release();
  }
  T* object_ = nullptr;
};

typedef ZELObjectHandle<ZELBaseUnknown> ZELBaseUnknown_var;
