/*
 * A growable list of ints whose positions count from 1, which leaves 0 free to mean not found or
 * not appended. Reserve is the one place that allocates; it swaps in the new block only after
 * copying, so running out of memory leaves the old contents intact.
 */
#include "ZELRawCollint.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ZELAllocation.h"

namespace {

// Makes room for capacity ints, keeping the size in use; false, with the list as it was, when
// the memory fails.
bool Reserve(int*& values, int size, int& capacity, int wanted) noexcept {
  if (wanted <= capacity) return true;
  auto* grown = static_cast<int*>(ZELAllocate(sizeof(int) * static_cast<std::size_t>(wanted)));
  if (!grown) return false;
  if (size > 0) std::memcpy(grown, values, sizeof(int) * static_cast<std::size_t>(size));
  ZELFree(values);
  values = grown;
  capacity = wanted;
  return true;
}

}  // namespace

// Capacity is only a hint: when it cannot be had, the list grows on demand.
ZELRawCollint::ZELRawCollint(int initialCapacity) noexcept { Reserve(values_, size_, capacity_, initialCapacity); }

ZELRawCollint::ZELRawCollint(const ZELRawCollint& other) noexcept { *this = other; }

ZELRawCollint& ZELRawCollint::operator=(const ZELRawCollint& other) noexcept {
  // When the room cannot be had, this list keeps its old values and size.
  if (this != &other && Reserve(values_, size_, capacity_, other.size_)) {
    if (other.size_ > 0) std::memcpy(values_, other.values_, sizeof(int) * static_cast<std::size_t>(other.size_));
    size_ = other.size_;
  }
  return *this;
}

ZELRawCollint::~ZELRawCollint() { ZELFree(values_); }

int ZELRawCollint::Size() const noexcept { return size_; }

int ZELRawCollint::operator[](int position) const noexcept {
  if (position < 1 || position > size_) return 0;
  return values_[position - 1];
}

int ZELRawCollint::Locate(int value, int from) const noexcept {
  // The argument counts from 1 while start is an offset: in 5, 7, 5, Locate(5, 2) begins at offset
  // 1, finds offset 2 and returns 3.
  int start = from < 1 ? 0 : from - 1;
  if (start >= size_) return 0;
  const int* end = values_ + size_;
  const int* found = std::find(static_cast<const int*>(values_) + start, end, value);
  return found == end ? 0 : static_cast<int>(found - values_) + 1;
}

int ZELRawCollint::Append(int value) noexcept {
  if (size_ == capacity_) {
    constexpr int kMost = std::numeric_limits<int>::max();
    if (size_ == kMost) return 0;
    // A full list of 5 grows to 10, and one below 4 to 4; past half of the largest int doubling
    // would overflow, so the capacity goes straight to that maximum.
    const int grown = size_ < 4 ? 4 : (size_ > kMost / 2 ? kMost : 2 * size_);
    if (!Reserve(values_, size_, capacity_, grown)) return 0;
  }
  values_[size_++] = value;
  return size_;
}

int ZELRawCollint::RemoveValue(int value) noexcept {
  int position = Locate(value, 1);
  if (position) {
    // Source and target overlap, hence memmove. Removing 7 from 5, 7, 9 finds position 2 and moves
    // 3 - 2 = 1 int down.
    std::memmove(values_ + position - 1, values_ + position, sizeof(int) * static_cast<std::size_t>(size_ - position));
    --size_;
  }
  return position;
}

// Only the size is reset; the block stays for later appends.
void ZELRawCollint::RemoveAll() noexcept { size_ = 0; }
