/*
 * Keeps UTF-8 text in one byte string, text_, and hands out pointers into it. A null C string
 * counts as empty in construction, assignment and comparison. Length is given in bytes or in code
 * points. Objects made with new take their memory from ZELAllocate, so a failed new yields null
 * instead of throwing.
 */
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
    // The length is measured before the text changes, so assigning from two bytes into "abcd"
    // leaves "cd".
    text_.assign(utf8, std::strlen(utf8));
  }
  return *this;
}

ZELUnicodeString& ZELUnicodeString::operator=(const ZELUnicodeString& other) noexcept {
  if (this != &other) text_ = other.text_;
  return *this;
}

ZELUnicodeString& ZELUnicodeString::operator=(ZELUnicodeString&& other) noexcept {
  text_ = std::move(other.text_);
  return *this;
}

ZELUnicodeString::operator const char*() const noexcept { return text_.c_str(); }
const char* ZELUnicodeString::ConvertToChar() const noexcept { return text_.c_str(); }
int ZELUnicodeString::GetLengthInByte() const noexcept { return static_cast<int>(text_.size()); }

int ZELUnicodeString::GetLengthInChar() const noexcept {
  // A code point starts at every byte that is not a continuation byte (10xxxxxx); a stray
  // continuation byte with no lead before it counts on its own.
  int count = 0;
  bool inSequence = false;
  for (unsigned char c : text_) {
    bool continuation = (c & 0xC0) == 0x80;
    if (!continuation || !inSequence) ++count;
    // A lead byte opens a sequence, continuation bytes keep it open and an ASCII byte closes it.
    // E2 82 AC 41 therefore counts 2, while 80 80 41 counts 3 because no lead came before the
    // continuation bytes.
    inSequence = c >= 0xC0 || (continuation && inSequence);
  }
  return count;
}

int ZELUnicodeString::IsEmpty() const noexcept { return text_.empty(); }
int ZELUnicodeString::operator==(const ZELUnicodeString& other) const noexcept { return text_ == other.text_; }
int ZELUnicodeString::operator!=(const ZELUnicodeString& other) const noexcept { return text_ != other.text_; }
int ZELUnicodeString::operator==(const char* utf8) const noexcept { return text_ == (utf8 ? utf8 : ""); }

void* ZELUnicodeString::operator new(std::size_t size) noexcept { return ZELAllocate(size); }
void ZELUnicodeString::operator delete(void* memory) noexcept { ZELFree(memory); }
