// A list of ints, positions counted from 1. Not synchronised: its owner guards shared use.
// Its storage comes through ZELAllocation.h: when memory fails, Append says so, a copy starts
// empty and an assignment leaves the list as it was.
#pragma once

#include "ZELSystemExport.h"

class ZEL_SYSTEM_API ZELRawCollint {
 public:
  explicit ZELRawCollint(int initialCapacity = 0) noexcept;  // always starts empty
  ZELRawCollint(const ZELRawCollint& other) noexcept;
  ZELRawCollint& operator=(const ZELRawCollint& other) noexcept;
  ~ZELRawCollint();

  int Size() const noexcept;
  int operator[](int position) const noexcept;  // 1..Size(); 0 outside
  // Position of the first value at or after from (from < 1 counts as 1), 0 when absent.
  int Locate(int value, int from = 1) const noexcept;
  int Append(int value) noexcept;       // new size, 0 when memory failed
  int RemoveValue(int value) noexcept;  // former position of the first such value, 0 when absent
  void RemoveAll() noexcept;

 private:
  int* values_ = nullptr;  // capacity_ ints from ZELAllocate, the first size_ in use
  int size_ = 0;
  int capacity_ = 0;
};
