/*
 * Holds one typed list of numbers or strings as a zel::settings::Value that lives inside the
 * public class's raw bytes. The constructors create that Value, the destructor ends it, and the
 * code between reaches it through Held. Set, Assign and Parse build the new value apart and move
 * it in only once it is complete, so a status other than 0 leaves the held one as it was. The
 * reads by index or count check their range before touching an element. Conversion, spelling and
 * parsing are left to the settings file's own functions, and a bad_alloc becomes a status because
 * the methods are noexcept.
 */
#include "ZELSettingValue.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"
#include "settings_file_format.h"
#include "unicode_string_access.h"

using zel::settings::Value;
using zel::settings::ValueType;

// The constructors build a Value in value_ by placement new, so a Value that outgrows these bounds
// must stop the build rather than write past the bytes.
static_assert(sizeof(Value) <= 16 && alignof(Value) <= 8, "the public value holds the repository's in place");
// GetType, IsReadableAs and TypeName cast straight between the two enums, so their numbers must
// stay equal.
static_assert(static_cast<int>(ValueType::Int) == ZELSettingValueType_Int &&
              static_cast<int>(ValueType::Short) == ZELSettingValueType_Short &&
              static_cast<int>(ValueType::Double) == ZELSettingValueType_Double &&
              static_cast<int>(ValueType::String) == ZELSettingValueType_String);

namespace {

// Valid only while a Value lives in storage, that is, after a constructor's placement new and
// before the destructor. std::launder is needed because the pointer is to the bytes, not to the
// object created in them.
Value& Held(unsigned char* storage) noexcept { return *std::launder(reinterpret_cast<Value*>(storage)); }
const Value& Held(const unsigned char* storage) noexcept {
  return *std::launder(reinterpret_cast<const Value*>(storage));
}

bool Fill(ZELUnicodeString& out, const std::string& text) noexcept {
  return ZELUnicodeStringAccess::Assign(out, text.data(), text.size());
}

// A caller can pass a number that is no enumerator, so this runs before a cast to ValueType. The
// test relies on Int being the lowest type and String the highest.
bool ValidType(ZELSettingValueType type) noexcept {
  return type >= ZELSettingValueType_Int && type <= ZELSettingValueType_String;
}

// The one value text of a line "K = TEXT", read by the file's own reader as a user file's line.
class OneValue : public zel::settings::ParseVisitor {
 public:
  // Stays false unless the reader delivers an entry, so Parse tells success by this and not by an
  // empty reason.
  bool good = false;
  Value value;
  std::string reason;
  void Entry(std::string_view, Value&& parsed, bool, int) override {
    good = true;
    value = std::move(parsed);
  }
  void BadLine(int, std::string why) override { reason = std::move(why); }
};

// Makes a value with make() and stores it in place of held: 0, or 5 with held as it was.
template <class Make>
long Replace(Value& held, Make&& make) noexcept {
  // make() finishes before the assignment begins, so a bad_alloc thrown while building never
  // reaches held.
  try {
    held = make();
    return ZELSettingStatus_Ok;
  } catch (const std::bad_alloc&) {
    return ZELSettingStatus_NoMemory;
  }
}

// The array may be null only when count is 0, which stores an empty list. The upper bound protects
// the cast to 32 bits: a count of 4294967296 would otherwise become 0 and store nothing.
template <class T>
long SetNumbers(Value& held, const T* values, long count) noexcept {
  if (count < 0 || (count > 0 && !values) || count > 0xFFFFFFFFL) return ZELSettingStatus_BadArgument;
  return Replace(held, [&] {
    const auto n = static_cast<std::uint32_t>(count);
    if constexpr (std::is_same_v<T, double>) {
      return Value::Doubles(values, n);
    } else {
      // Value::Numbers takes 64-bit elements for both int and short, so these are widened first;
      // the type passed along keeps the two apart.
      std::vector<std::int64_t> wide(values, values + count);
      return Value::Numbers(std::is_same_v<T, short> ? ValueType::Short : ValueType::Int, wide.data(), n);
    }
  });
}

// The index is checked as a long before it is narrowed, so a negative one cannot turn into a large
// valid-looking one. The conversion goes to a local, which leaves out unchanged when the element
// does not convert.
template <class T>
long NumberOf(const Value& held, long index, T& out) noexcept {
  if (index < 0 || index >= static_cast<long>(held.count())) return ZELSettingStatus_BadArgument;
  T converted{};
  if (!zel::settings::ConvertElement(held, static_cast<std::uint32_t>(index), converted))
    return ZELSettingStatus_NotConvertible;
  out = converted;
  return ZELSettingStatus_Ok;
}

}  // namespace

ZELSettingValue::ZELSettingValue() noexcept { new (value_) Value(); }

// The value moved from is left an empty list of int, whatever its type was.
ZELSettingValue::ZELSettingValue(ZELSettingValue&& other) noexcept {
  new (value_) Value(std::move(Held(other.value_)));
  Held(other.value_) = Value();
}

ZELSettingValue& ZELSettingValue::operator=(ZELSettingValue&& other) noexcept {
  // Without this test, assigning a value to itself would end with the reset below and lose its
  // contents.
  if (this != &other) {
    Held(value_) = std::move(Held(other.value_));
    Held(other.value_) = Value();
  }
  return *this;
}

// value_ is plain bytes to the compiler, so the Value in it has to be destroyed by hand.
ZELSettingValue::~ZELSettingValue() { Held(value_).~Value(); }

// Copying can run out of memory, which is reported as a status here; the copy is complete before
// it replaces the held value.
long ZELSettingValue::Assign(const ZELSettingValue& other) noexcept {
  if (this == &other) return ZELSettingStatus_Ok;
  return Replace(Held(value_), [&] { return Value(Held(other.value_)); });
}

long ZELSettingValue::Set(const int* values, long count) noexcept { return SetNumbers(Held(value_), values, count); }
long ZELSettingValue::Set(const short* values, long count) noexcept { return SetNumbers(Held(value_), values, count); }
long ZELSettingValue::Set(const double* values, long count) noexcept { return SetNumbers(Held(value_), values, count); }

long ZELSettingValue::Set(const char* const* strings, long count) noexcept {
  if (count < 0 || (count > 0 && !strings) || count > 0xFFFFFFFFL) return ZELSettingStatus_BadArgument;
  // Each pointer is checked before any view is made, since a string_view cannot be built from
  // null. One null among the strings refuses the whole list.
  for (long i = 0; i < count; ++i)
    if (!strings[i]) return ZELSettingStatus_BadArgument;
  return Replace(Held(value_), [&] {
    // Each view's length is found by its terminating NUL, so a string set this way ends at its
    // first NUL.
    std::vector<std::string_view> views(strings, strings + count);
    return Value::Strings(views.data(), static_cast<std::uint32_t>(count));
  });
}

// The text is given a dummy key and read as a whole line: "int 5" becomes "K = int 5". The held
// value is replaced only after an entry came back. reason is filled only for a text that was
// refused, not for a null one.
long ZELSettingValue::Parse(const char* valueText, ZELUnicodeString* reason) noexcept {
  try {
    if (!valueText) return ZELSettingStatus_BadArgument;
    OneValue parsed;
    // One line's value text: a line end would make the line another one, or two.
    if (std::strpbrk(valueText, "\r\n"))
      parsed.reason = "a line end in a value text";
    else
      zel::settings::ParseSettingsText(std::string("K = ") + valueText, zel::settings::FileKind::User, parsed);
    if (!parsed.good) {
      if (reason && !Fill(*reason, parsed.reason)) return ZELSettingStatus_NoMemory;
      return ZELSettingStatus_BadArgument;
    }
    Held(value_) = std::move(parsed.value);
    return ZELSettingStatus_Ok;
  } catch (const std::bad_alloc&) {
    return ZELSettingStatus_NoMemory;
  }
}

long ZELSettingValue::Format(ZELUnicodeString& valueText) const noexcept {
  try {
    std::string text;
    zel::settings::AppendValueText(text, Held(value_));
    return Fill(valueText, text) ? ZELSettingStatus_Ok : ZELSettingStatus_NoMemory;
  } catch (const std::bad_alloc&) {
    return ZELSettingStatus_NoMemory;
  }
}

long ZELSettingValue::FormatValues(ZELUnicodeString* texts, long count) const noexcept {
  const Value& held = Held(value_);
  if (count < 0 || count > static_cast<long>(held.count()) || (count > 0 && !texts))
    return ZELSettingStatus_BadArgument;
  try {
    // Each value as the writer spells it: a string in its quotes, a number as a value text of that
    // one number writes it, without the type word before it.
    std::vector<std::string> spelled;
    // All the spellings are made before the first text is filled, so running out of memory while
    // spelling leaves the caller's array untouched.
    spelled.reserve(static_cast<std::size_t>(count));
    if (held.type() == ValueType::String) {
      held.ForEachString([&](std::string_view s) {
        // ForEachString has no early stop here, so strings past the asked count are passed over.
        if (spelled.size() == static_cast<std::size_t>(count)) return;
        zel::settings::AppendQuoted(spelled.emplace_back(), s);
      });
    } else {
      for (long i = 0; i < count; ++i) {
        const auto at = static_cast<std::uint32_t>(i);
        std::string& text = spelled.emplace_back();
        zel::settings::AppendValueText(text, held.type() == ValueType::Double
                                                 ? Value::Double(held.DoubleAt(at))
                                                 : Value::Number(held.type(), held.IntAt(at)));
        // Drops the type word and its blank: in "int 5" the blank is at 3, so 4 characters go and
        // "5" remains.
        text.erase(0, text.find(' ') + 1);
      }
    }
    for (long i = 0; i < count; ++i)
      if (!Fill(texts[i], spelled[static_cast<std::size_t>(i)])) return ZELSettingStatus_NoMemory;
    return ZELSettingStatus_Ok;
  } catch (const std::bad_alloc&) {
    return ZELSettingStatus_NoMemory;
  }
}

ZELSettingValueType ZELSettingValue::GetType() const noexcept {
  return static_cast<ZELSettingValueType>(Held(value_).type());
}

long ZELSettingValue::GetCount() const noexcept { return static_cast<long>(Held(value_).count()); }

long ZELSettingValue::GetNumber(long index, int& value) const noexcept { return NumberOf(Held(value_), index, value); }
long ZELSettingValue::GetNumber(long index, short& value) const noexcept {
  return NumberOf(Held(value_), index, value);
}
long ZELSettingValue::GetNumber(long index, double& value) const noexcept {
  return NumberOf(Held(value_), index, value);
}

// Nothing is copied: the pointers lead to the bytes of the held strings, so use them only while
// this value is neither changed nor destroyed. Take each length from lengths rather than looking
// for a NUL. A count below the number held gives the first ones.
long ZELSettingValue::GetStrings(const char** bytes, long* lengths, long count) const noexcept {
  const Value& held = Held(value_);
  if (count < 0 || count > static_cast<long>(held.count()) || (count > 0 && (!bytes || !lengths)))
    return ZELSettingStatus_BadArgument;
  // Asking for no strings succeeds whatever the type, so an empty list of numbers passes as an
  // empty list of strings.
  if (held.type() != ValueType::String) return count == 0 ? ZELSettingStatus_Ok : ZELSettingStatus_NotConvertible;
  long i = 0;
  held.ForEachString([&](std::string_view s) {
    if (i == count) return;
    bytes[i] = s.data();
    lengths[i++] = static_cast<long>(s.size());
  });
  return ZELSettingStatus_Ok;
}

int ZELSettingValue::IsReadableAs(ZELSettingValueType type) const noexcept {
  if (!ValidType(type)) return 0;
  return zel::settings::ReadableAs(Held(value_), static_cast<ValueType>(type)) ? 1 : 0;
}

bool ZELSettingValue::operator==(const ZELSettingValue& other) const noexcept {
  return Held(value_) == Held(other.value_);
}

bool ZELSettingValue::operator!=(const ZELSettingValue& other) const noexcept { return !(*this == other); }

const char* ZELSettingValue::TypeName(ZELSettingValueType type) noexcept {
  return ValidType(type) ? zel::settings::TypeName(static_cast<ValueType>(type)) : "?";
}

long ZELSettingValue::TypeNamed(const char* name, ZELSettingValueType& type) noexcept {
  if (!name) return ZELSettingStatus_BadArgument;
  // Comparing with TypeName keeps the two methods inverse to each other. The match is exact, case
  // included, and type is left alone when no name fits.
  for (ZELSettingValueType candidate :
       {ZELSettingValueType_Int, ZELSettingValueType_Short, ZELSettingValueType_Double, ZELSettingValueType_String})
    if (std::strcmp(name, TypeName(candidate)) == 0) {
      type = candidate;
      return ZELSettingStatus_Ok;
    }
  return ZELSettingStatus_BadArgument;
}
