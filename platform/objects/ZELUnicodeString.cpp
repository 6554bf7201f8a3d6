/*
 * Stores a text either in the object's own buffer or in a block it owns, and answers lengths and
 * comparisons from it. Constructors first set up an empty inline string, then fill it through an
 * assignment or Assign, where copied bytes enter and blocks are allocated. A move takes over a
 * long text's block instead. The pointer, length, capacity and closing NUL must change together,
 * because the destructor frees whatever is not the inline buffer.
 */
#include "ZELUnicodeString.h"

#include <cstring>
#include <limits>

#include "ZELAllocation.h"
#include "unicode_string_access.h"

namespace {

// GetLengthInByte answers an int.
constexpr std::size_t kMaxLength = std::numeric_limits<int>::max();

}  // namespace

bool ZELUnicodeStringAccess::Assign(ZELUnicodeString& text, const char* bytes, std::size_t size) noexcept {
  if (size > text.capacity_) {
    // Bytes inside the string's own buffer are never longer than it, so they are not in the
    // block given up here.
    if (size > kMaxLength) return false;
    // The new block is obtained before the old one is freed, so a failure leaves the string
    // untouched. The extra byte is for the NUL, which capacity_ does not count.
    auto* block = static_cast<char*>(ZELAllocate(size + 1));
    if (!block) return false;
    if (text.text_ != text.inline_) ZELFree(text.text_);
    text.text_ = block;
    text.capacity_ = static_cast<std::uint32_t>(size);
  }
  // The source may overlap the target, as when a string is assigned its own tail: "abcdef" from
  // offset 2 slides "cdef" to the front. A larger block is kept for shorter texts.
  std::memmove(text.text_, bytes, size);
  text.text_[size] = '\0';
  text.length_ = static_cast<std::uint32_t>(size);
  return true;
}

ZELUnicodeString::ZELUnicodeString() noexcept : text_(inline_), length_(0), capacity_(sizeof inline_ - 1), inline_{} {}

ZELUnicodeString::ZELUnicodeString(const char* utf8) noexcept : ZELUnicodeString() { *this = utf8; }

ZELUnicodeString::ZELUnicodeString(const ZELUnicodeString& other) noexcept : ZELUnicodeString() {
  ZELUnicodeStringAccess::Assign(*this, other.text_, other.length_);
}

ZELUnicodeString::ZELUnicodeString(ZELUnicodeString&& other) noexcept : ZELUnicodeString() {
  *this = static_cast<ZELUnicodeString&&>(other);
}

ZELUnicodeString::~ZELUnicodeString() {
  if (text_ != inline_) ZELFree(text_);
}

ZELUnicodeString& ZELUnicodeString::operator=(const char* utf8) noexcept {
  if (!utf8) utf8 = "";
  // Assign's result is dropped, so a caller sees a failure only by finding the old text still
  // there.
  ZELUnicodeStringAccess::Assign(*this, utf8, std::strlen(utf8));
  return *this;
}

ZELUnicodeString& ZELUnicodeString::operator=(const ZELUnicodeString& other) noexcept {
  if (this != &other) ZELUnicodeStringAccess::Assign(*this, other.text_, other.length_);
  return *this;
}

ZELUnicodeString& ZELUnicodeString::operator=(ZELUnicodeString&& other) noexcept {
  if (this == &other) return *this;
  if (other.text_ == other.inline_) {
    // A short text fits in any string's buffer: copying it cannot fail.
    ZELUnicodeStringAccess::Assign(*this, other.text_, other.length_);
  } else {
    // The old block goes first, which the self-check above permits. The source then returns to its
    // inline buffer, so two destructors never free one block.
    if (text_ != inline_) ZELFree(text_);
    text_ = other.text_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    other.text_ = other.inline_;
    other.capacity_ = sizeof other.inline_ - 1;
  }
  other.length_ = 0;
  other.text_[0] = '\0';
  return *this;
}

ZELUnicodeString::operator const char*() const noexcept { return text_; }
const char* ZELUnicodeString::ConvertToChar() const noexcept { return text_; }
int ZELUnicodeString::GetLengthInByte() const noexcept { return static_cast<int>(length_); }

namespace {

// Bytes of the well-formed UTF-8 sequence that starts at text (no overlong form, no surrogate,
// nothing above U+10FFFF), 0 when none starts there.
std::size_t SequenceAt(const unsigned char* text, std::size_t left) noexcept {
  unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // range of the byte after the lead
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a byte below A0 would be overlong, and after ED one above 9F would give a
    // surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, so a sequence cut off at the end is refused before its missing
  // bytes are read.
  if (left < length || text[1] < low || text[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

int ZELUnicodeString::GetLengthInChar() const noexcept {
  const auto* text = reinterpret_cast<const unsigned char*>(text_);
  std::size_t size = length_;
  int count = 0;
  for (std::size_t at = 0; at < size; ++count) {
    std::size_t length = SequenceAt(text + at, size - at);
    // An invalid byte advances by one, so the loop ends and resumes at the next byte: E2 82 41
    // counts 3.
    at += length ? length : 1;
  }
  return count;
}

int ZELUnicodeString::IsEmpty() const noexcept { return length_ == 0; }

int ZELUnicodeString::operator==(const ZELUnicodeString& other) const noexcept {
  return length_ == other.length_ && std::memcmp(text_, other.text_, length_) == 0;
}
int ZELUnicodeString::operator!=(const ZELUnicodeString& other) const noexcept { return !(*this == other); }
// The text holds no NUL, so comparing up to the first NUL compares every byte.
int ZELUnicodeString::operator==(const char* utf8) const noexcept { return std::strcmp(text_, utf8 ? utf8 : "") == 0; }

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* ZELUnicodeString::operator new(std::size_t size) noexcept { return ZELAllocate(size); }
void ZELUnicodeString::operator delete(void* memory) noexcept { ZELFree(memory); }
