// Several writes that go together, such as a list and its size: ZELSettingRepository::
// WriteSettings checks and stores them under one hold of the repository's memory lock, all of
// them or none. Add takes a write as WriteSetting would (the same checks, reported the same
// way); a write it refuses makes the whole batch refused, with that write's status. The
// batch copies the values: the caller's arrays may go once Add returns.
#pragma once

#include "ZELSettingKey.h"
#include "ZELSystemExport.h"

class ZELUnicodeString;

class ZEL_SYSTEM_API ZELSettingBatch {
 public:
  ZELSettingBatch() noexcept;
  ~ZELSettingBatch();
  ZELSettingBatch(const ZELSettingBatch&) = delete;
  ZELSettingBatch& operator=(const ZELSettingBatch&) = delete;

  // 0, or the status the write is refused with (then so is the batch).
  long Add(const char* key, const int* values, long count);
  long Add(const char* key, const short* values, long count);
  long Add(const char* key, const double* values, long count);
  long Add(const char* key, const ZELUnicodeString* const* values, long count);
  long Add(const ZELSettingKey& key, const int* values, long count);
  long Add(const ZELSettingKey& key, const short* values, long count);
  long Add(const ZELSettingKey& key, const double* values, long count);
  long Add(const ZELSettingKey& key, const ZELUnicodeString* const* values, long count);

  // The first refused write's status, or 0.
  long Status() const noexcept { return status_; }
  // How many writes the batch holds.
  long Count() const noexcept;

  // Internal: the repository reads the writes.
  struct Entries;
  const Entries* Writes() const noexcept { return entries_; }

 private:
  template <class Key, class T>
  long Take(const Key& key, const T* values, long count);
  Entries* entries_;
  long status_ = 0;
};
