/*
 * Collects typed writes for one later store and remembers the first refusal. The Add overloads all
 * lead to Take, which turns the caller's array into a Value and appends it to the entries with the
 * key's name, hash, type letter and count. Later Adds still run and report their own result, but
 * leave the recorded refusal as it is.
 */
#include "ZELSettingBatch.h"

#include <new>

#include "settings_batch.h"
#include "settings_store.h"
#include "settings_write_value.h"

namespace {

template <class T>
zel::settings::Status Prepare(const char* key, const T* values, long count, zel::settings::Value& out) {
  return zel::settings::PrepareNumbers(key, values, count, out);
}
// Wins over the template for an array of string pointers, as a non-template is preferred on an
// equal match; without it those pointers would go to PrepareNumbers.
zel::settings::Status Prepare(const char* key, const ZELUnicodeString* const* values, long count,
                              zel::settings::Value& out) {
  return zel::settings::PrepareStrings(key, values, count, out);
}

char TypeLetter(const int*) { return 'i'; }
char TypeLetter(const short*) { return 's'; }
char TypeLetter(const double*) { return 'd'; }
char TypeLetter(const ZELUnicodeString* const*) { return 'S'; }

const char* NameOf(const char* key) { return key; }
const char* NameOf(const ZELSettingKey& key) { return key.Name(); }
std::uint64_t HashOf(const char* key) { return zel::settings::HashKey(key); }
std::uint64_t HashOf(const ZELSettingKey& key) { return key.Hash(); }

}  // namespace

// A failed allocation does not throw here but becomes the batch's status, which later refusals do
// not replace.
ZELSettingBatch::ZELSettingBatch() noexcept : entries_(new (std::nothrow) Entries) {
  if (!entries_) status_ = ZELSettingStatus_NoMemory;
}

ZELSettingBatch::~ZELSettingBatch() { delete entries_; }

long ZELSettingBatch::Count() const noexcept { return entries_ ? static_cast<long>(entries_->writes.size()) : 0; }

// The name is checked first because the later steps pass it on. If the second of three Adds is
// refused, they return 0, its status and 0; Count is then 2 and Status the second's.
template <class Key, class T>
long ZELSettingBatch::Take(const Key& key, const T* values, long count) {
  using zel::settings::Status;
  Status status;
  if (!NameOf(key)) {
    status = Status::Because(ZELSettingStatus_BadArgument, [] { return zel::settings::InvalidKeyMessage(""); });
  } else if (!entries_) {
    status = zel::settings::NoMemoryFor(NameOf(key));
  } else {
    zel::settings::Value value;
    status = Prepare(NameOf(key), values, count, value);
    if (status.ok()) {
      try {
        entries_->writes.push_back({NameOf(key), HashOf(key), TypeLetter(values), count, std::move(value)});
      } catch (const std::bad_alloc&) {
        status = zel::settings::NoMemoryFor(NameOf(key));
      }
    }
  }
  if (status.ok()) return ZELSettingStatus_Ok;
  // The code is set before the reason is copied, so running out of memory in the copy loses the
  // text but not the refusal.
  if (status_ == ZELSettingStatus_Ok) {
    status_ = status.code();
    // Kept for the write of the batch, whose status says why too.
    if (entries_) try {
        entries_->refusal = status.reason();
      } catch (const std::bad_alloc&) {
      }
  }
  // Published last, since the move gives away the reason copied above.
  return zel::settings::Publish(std::move(status));
}

long ZELSettingBatch::Add(const char* key, const int* values, long count) { return Take(key, values, count); }
long ZELSettingBatch::Add(const char* key, const short* values, long count) { return Take(key, values, count); }
long ZELSettingBatch::Add(const char* key, const double* values, long count) { return Take(key, values, count); }
long ZELSettingBatch::Add(const char* key, const ZELUnicodeString* const* values, long count) {
  return Take(key, values, count);
}
long ZELSettingBatch::Add(const ZELSettingKey& key, const int* values, long count) { return Take(key, values, count); }
long ZELSettingBatch::Add(const ZELSettingKey& key, const short* values, long count) {
  return Take(key, values, count);
}
long ZELSettingBatch::Add(const ZELSettingKey& key, const double* values, long count) {
  return Take(key, values, count);
}
long ZELSettingBatch::Add(const ZELSettingKey& key, const ZELUnicodeString* const* values, long count) {
  return Take(key, values, count);
}
