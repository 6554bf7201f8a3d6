#include "ZELRawCollint.h"

#include <algorithm>
#include <new>

ZELRawCollint::ZELRawCollint(int initialCapacity) noexcept {
  if (initialCapacity > 0) {
    try {
      values_.reserve(static_cast<std::size_t>(initialCapacity));
    } catch (const std::bad_alloc&) {
      // Capacity is only a hint; the list grows on demand.
    }
  }
}

ZELRawCollint::ZELRawCollint(const ZELRawCollint& other) noexcept {
  try {
    values_ = other.values_;
  } catch (const std::bad_alloc&) {
    values_.clear();
  }
}

ZELRawCollint& ZELRawCollint::operator=(const ZELRawCollint& other) noexcept {
  if (this != &other) {
    try {
      values_ = other.values_;
    } catch (const std::bad_alloc&) {
      // Keeps its own values: a failed copy leaves this list unchanged.
    }
  }
  return *this;
}

ZELRawCollint::~ZELRawCollint() = default;

int ZELRawCollint::Size() const noexcept { return static_cast<int>(values_.size()); }

int ZELRawCollint::operator[](int position) const noexcept {
  if (position < 1 || position > Size()) return 0;
  return values_[static_cast<std::size_t>(position - 1)];
}

int ZELRawCollint::Locate(int value, int from) const noexcept {
  std::size_t start = from < 1 ? 0 : static_cast<std::size_t>(from - 1);
  if (start >= values_.size()) return 0;
  auto it = std::find(values_.begin() + static_cast<std::ptrdiff_t>(start), values_.end(), value);
  return it == values_.end() ? 0 : static_cast<int>(it - values_.begin()) + 1;
}

int ZELRawCollint::Append(int value) noexcept {
  try {
    values_.push_back(value);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return Size();
}

int ZELRawCollint::RemoveValue(int value) noexcept {
  int position = Locate(value, 1);
  if (position) values_.erase(values_.begin() + (position - 1));
  return position;
}

void ZELRawCollint::RemoveAll() noexcept { values_.clear(); }
