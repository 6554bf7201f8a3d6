#include "ZELUnicodeString.h"

#include <cstring>
#include <utility>

#include "ZELAllocation.h"

ZELUnicodeString::ZELUnicodeString() noexcept = default;
ZELUnicodeString::ZELUnicodeString(const char* utf8) noexcept : text_(utf8 ? utf8 : "") {}
ZELUnicodeString::ZELUnicodeString(const ZELUnicodeString& other) noexcept : text_(other.text_) {}
ZELUnicodeString::ZELUnicodeString(ZELUnicodeString&& other) noexcept : text_(std::move(other.text_)) {}
ZELUnicodeString::~ZELUnicodeString() = default;

ZELUnicodeString& ZELUnicodeString::operator=(const char* utf8) noexcept {
  // utf8 may point into this string's own text.
  if (!utf8) {
    text_.clear();
  } else if (utf8 != text_.c_str()) {
    text_.assign(utf8, std::strlen(utf8));
  }
  return *this;
}

ZELUnicodeString& ZELUnicodeString::operator=(const ZELUnicodeString& other) noexcept {
  if (this != &other) text_ = other.text_;
  return *this;
}

ZELUnicodeString& ZELUnicodeString::operator=(ZELUnicodeString&& other) noexcept {
  if (this != &other) text_ = std::move(other.text_);
  return *this;
}

ZELUnicodeString::operator const char*() const noexcept { return text_.c_str(); }
const char* ZELUnicodeString::ConvertToChar() const noexcept { return text_.c_str(); }
int ZELUnicodeString::GetLengthInByte() const noexcept { return static_cast<int>(text_.size()); }

namespace {

// Bytes of the well-formed UTF-8 sequence that starts at text (no overlong form, no surrogate,
// nothing above U+10FFFF), 0 when none starts there.
std::size_t SequenceAt(const unsigned char* text, std::size_t left) noexcept {
  unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // range of the byte after the lead
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || text[1] < low || text[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

int ZELUnicodeString::GetLengthInChar() const noexcept {
  const auto* text = reinterpret_cast<const unsigned char*>(text_.data());
  std::size_t size = text_.size();
  int count = 0;
  for (std::size_t at = 0; at < size; ++count) {
    std::size_t length = SequenceAt(text + at, size - at);
    at += length ? length : 1;
  }
  return count;
}

int ZELUnicodeString::IsEmpty() const noexcept { return text_.empty(); }
int ZELUnicodeString::operator==(const ZELUnicodeString& other) const noexcept { return text_ == other.text_; }
int ZELUnicodeString::operator!=(const ZELUnicodeString& other) const noexcept { return text_ != other.text_; }
int ZELUnicodeString::operator==(const char* utf8) const noexcept { return text_ == (utf8 ? utf8 : ""); }

void* ZELUnicodeString::operator new(std::size_t size) noexcept { return ZELAllocate(size); }
void ZELUnicodeString::operator delete(void* memory) noexcept { ZELFree(memory); }
