/*
 * Builds, copies, compares and measures setting values, whose lists sit in one block each, and
 * carves such blocks from an arena when the caller gives one. Numbers, Doubles and Strings set the
 * type, have AllocateList obtain the block and note whether it is borrowed, fill it, and set the
 * count last. The block of a string list starts with its total size, which copying, comparing and
 * measuring read back instead of walking the strings.
 */
#include "settings_value.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "settings_short_copy.h"

namespace zel::settings {

const char* TypeName(ValueType type) {
  switch (type) {
    case ValueType::Int: return "int";
    case ValueType::Short: return "short";
    case ValueType::Double: return "double";
    case ValueType::String: return "string";
  }
  return "?";
}

namespace {

// Through the allocation functions rather than malloc, so that a program's own operator new
// (a test's that fails on demand) reaches values too; it throws std::bad_alloc on failure.
unsigned char* AllocateBlock(std::size_t bytes) {
  return static_cast<unsigned char*>(::operator new(bytes ? bytes : 1));
}

std::size_t StringBlockSize(const unsigned char* block) {
  std::uint32_t size;
  std::memcpy(&size, block, 4);
  return size;
}

}  // namespace

unsigned char* ValueArena::Allocate(std::size_t bytes) {
  // Rounds up to a multiple of 8, so the next block stays aligned: 13 becomes 16, and 16 stays 16.
  std::size_t rounded = (bytes + 7) & ~std::size_t{7};
  if (rounded > left_) {
    // A request larger than the planned chunk gets a chunk of its own size; what was left of the
    // previous chunk is not used again.
    std::size_t size = std::max(chunkBytes_, rounded);
    // Room is made before the new chunk exists: if the vector had to grow inside emplace_back and
    // threw, the raw pointer would leak.
    chunks_.reserve(chunks_.size() + 1);
    chunks_.emplace_back(new unsigned char[size]);
    next_ = chunks_.back().get();
    left_ = size;
    chunkBytes_ = std::min(chunkBytes_ * 2, std::size_t{1} << 18);
  }
  unsigned char* block = next_;
  next_ += rounded;
  left_ -= rounded;
  return block;
}

void Value::AllocateList(std::size_t bytes, ValueArena* arena) {
  u_.block = arena ? arena->Allocate(bytes) : AllocateBlock(bytes);
  borrowed_ = arena != nullptr;
}

Value::Value(const Value& other) { CopyFrom(other); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is made first, so a failed allocation leaves this value as it was.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Value::CopyFrom(const Value& other) {
  type_ = other.type_;
  // The copy owns its block even when the source's lies in an arena, so it may outlive that arena.
  borrowed_ = false;
  u_.integer = 0;
  count_ = 0;
  if (other.Inline()) {
    u_ = other.u_;
  } else if (other.count_ > 0) {
    std::size_t bytes =
        other.type_ == ValueType::String ? StringBlockSize(other.u_.block) : static_cast<std::size_t>(other.count_) * 8;
    u_.block = AllocateBlock(bytes);
    std::memcpy(u_.block, other.u_.block, bytes);
  }
  count_ = other.count_;
}

Value Value::Numbers(ValueType type, const std::int64_t* values, std::uint32_t count, ValueArena* arena) {
  Value v;
  v.type_ = type;
  if (count == 1) {
    v.u_.integer = values[0];
  } else if (count > 1) {
    v.AllocateList(static_cast<std::size_t>(count) * 8, arena);
    std::memcpy(v.u_.block, values, static_cast<std::size_t>(count) * 8);
  }
  // Set only now: had the allocation thrown, the destructor would find a count of 0 and free
  // nothing.
  v.count_ = count;
  return v;
}

Value Value::Doubles(const double* values, std::uint32_t count, ValueArena* arena) {
  Value v;
  v.type_ = ValueType::Double;
  if (count == 1) {
    v.u_.real = values[0];
  } else if (count > 1) {
    v.AllocateList(static_cast<std::size_t>(count) * 8, arena);
    std::memcpy(v.u_.block, values, static_cast<std::size_t>(count) * 8);
  }
  v.count_ = count;
  return v;
}

Value Value::Strings(const std::string_view* values, std::uint32_t count, ValueArena* arena) {
  Value v;
  v.type_ = ValueType::String;
  if (count == 0) return v;
  std::size_t bytes = 4 + static_cast<std::size_t>(count) * 4;
  for (std::uint32_t i = 0; i < count; ++i) bytes += values[i].size();
  // The total must fit the block's 4-byte size field. For "ab" and "c" it is 4 + 2 * 4 + 3 = 15.
  if (bytes > 0xFFFFFFFFu) throw std::bad_alloc();
  v.AllocateList(bytes, arena);
  auto total = static_cast<std::uint32_t>(bytes);
  std::memcpy(v.u_.block, &total, 4);
  unsigned char* p = v.u_.block + 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto length = static_cast<std::uint32_t>(values[i].size());
    std::memcpy(p, &length, 4);
    CopyShort(p + 4, values[i].data(), length);
    p += 4 + length;
  }
  v.count_ = count;
  return v;
}

// Gives an empty view when i is out of range; otherwise the view points into this value's block.
std::string_view Value::StringAt(std::uint32_t i) const noexcept {
  std::string_view found;
  std::uint32_t index = 0;
  ForEachString([&](std::string_view s) {
    if (index++ == i) found = s;
  });
  return found;
}

bool Value::SameBlock(const Value& other) const noexcept {
  if (count_ == 0) return true;
  std::size_t bytes = type_ == ValueType::String ? StringBlockSize(u_.block) : static_cast<std::size_t>(count_) * 8;
  // Sizes are compared first, so that memcmp cannot read past the shorter block.
  if (type_ == ValueType::String && StringBlockSize(other.u_.block) != bytes) return false;
  return std::memcmp(u_.block, other.u_.block, bytes) == 0;
}

// Counts a list held in an arena too, by its size before the arena's rounding.
std::size_t Value::HeapBytes() const noexcept {
  if (Inline() || count_ == 0) return 0;
  return type_ == ValueType::String ? StringBlockSize(u_.block) : static_cast<std::size_t>(count_) * 8;
}

}  // namespace zel::settings
