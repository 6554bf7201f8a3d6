/*
 * Answers questions about one declared key from the state that its declaration was read into, and
 * checks a value text against that declaration. The getters compute little: they return texts and
 * numbers held in the state, so the returned pointers into it last no longer than the state's
 * strings do. Where a number may be absent, the getter returns a status and writes its output only
 * on success. CheckValueText is the one that does real work, running the settings file's parser
 * and then the declaration's own rules.
 */
#include "ZELSettingDeclaration.h"

#include <new>

#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"
#include "settings_declaration_state.h"
#include "settings_file_format.h"

using zel::settings::ValueType;

namespace {

// The one value a value text ("int 4") holds, read by the settings file's parser as the text of
// a line of its own.
class OneValue final : public zel::settings::ParseVisitor {
 public:
  // Counted because value alone cannot tell "no entry read" from a value that was read.
  int entries = 0;
  zel::settings::Value value;
  std::string reason;
  void Entry(std::string_view, zel::settings::Value&& read, bool, int) override {
    ++entries;
    value = std::move(read);
  }
  // Keeps the first complaint, so that a later one does not hide where the trouble began.
  void BadLine(int, std::string why) override {
    if (reason.empty()) reason = std::move(why);
  }
};

const zel::settings::KeyDeclaration& Of(const ZELSettingDeclarationState* state) { return state->declaration; }

}  // namespace

const char* ZELSettingDeclaration::GetKey() const noexcept { return Of(state_).key.c_str(); }

ZELSettingType ZELSettingDeclaration::GetType() const noexcept {
  // There is no default label, so a compiler can warn when ValueType gains a member; String leaves
  // the switch and shares the final return.
  switch (Of(state_).type) {
    case ValueType::Int: return ZELSettingType_Int;
    case ValueType::Short: return ZELSettingType_Short;
    case ValueType::Double: return ZELSettingType_Double;
    case ValueType::String: break;
  }
  return ZELSettingType_String;
}

const char* ZELSettingDeclaration::GetTypeName() const noexcept { return zel::settings::TypeName(Of(state_).type); }
long ZELSettingDeclaration::GetCount() const noexcept { return Of(state_).count; }
const char* ZELSettingDeclaration::GetSummary() const noexcept { return Of(state_).summary.c_str(); }
const char* ZELSettingDeclaration::GetDescription() const noexcept { return Of(state_).description.c_str(); }
const ZELSettingSchema& ZELSettingDeclaration::GetSchema() const noexcept { return *schema_; }
int ZELSettingDeclaration::GetLine() const noexcept { return Of(state_).line; }

long ZELSettingDeclaration::GetDefaultCount() const noexcept { return Of(state_).defaults.count(); }

long ZELSettingDeclaration::GetDefaultNumber(long index, double& value) const noexcept {
  // An index out of range and a string default give the same status. With three defaults, index 2
  // is read and index 3 gives ZELSettingStatus_NoValue.
  const zel::settings::Value& defaults = Of(state_).defaults;
  if (index < 0 || index >= static_cast<long>(defaults.count()) || defaults.type() == ValueType::String)
    return ZELSettingStatus_NoValue;
  auto i = static_cast<std::uint32_t>(index);
  // Int and short defaults are both read through IntAt and widened to double, so one getter serves
  // the three number types.
  value = defaults.type() == ValueType::Double ? defaults.DoubleAt(i) : static_cast<double>(defaults.IntAt(i));
  return ZELSettingStatus_Ok;
}

const char* ZELSettingDeclaration::GetDefaultString(long index) const noexcept {
  // The bound is the size of defaultStrings, the list that is indexed here, and not the count of
  // the default value.
  if (index < 0 || index >= static_cast<long>(state_->defaultStrings.size())) return nullptr;
  return state_->defaultStrings[static_cast<std::size_t>(index)].c_str();
}

const char* ZELSettingDeclaration::GetDefaultText() const noexcept { return state_->defaultText.c_str(); }

long ZELSettingDeclaration::GetMinimum(double& value) const noexcept {
  // The flag decides, not the number, so a declared minimum of 0 differs from no minimum at all.
  if (!Of(state_).hasMin) return ZELSettingStatus_NoValue;
  value = Of(state_).min;
  return ZELSettingStatus_Ok;
}

long ZELSettingDeclaration::GetMaximum(double& value) const noexcept {
  if (!Of(state_).hasMax) return ZELSettingStatus_NoValue;
  value = Of(state_).max;
  return ZELSettingStatus_Ok;
}

long ZELSettingDeclaration::GetChoiceCount() const noexcept { return static_cast<long>(Of(state_).choices.size()); }

const char* ZELSettingDeclaration::GetChoiceName(long index) const noexcept {
  if (index < 0 || index >= GetChoiceCount()) return nullptr;
  return Of(state_).choices[static_cast<std::size_t>(index)].name.c_str();
}

long ZELSettingDeclaration::GetChoiceValue(long index, int& value) const noexcept {
  // Choices of a string key have names but no number to give, so GetChoiceName answers for them
  // while this returns ZELSettingStatus_NoValue.
  if (index < 0 || index >= GetChoiceCount() || Of(state_).type == ValueType::String) return ZELSettingStatus_NoValue;
  value = static_cast<int>(Of(state_).choices[static_cast<std::size_t>(index)].number);
  return ZELSettingStatus_Ok;
}

const char* ZELSettingDeclaration::GetLimitsText() const noexcept { return state_->limitsText.c_str(); }

// Two kinds of failure are told apart: ZELSettingStatus_BadArgument for a null text or one that
// does not parse to one value, ZELSettingStatus_Refused for a value that parses but breaks the
// declaration. Since the method is noexcept, running out of memory is caught and returned as a
// status.
long ZELSettingDeclaration::CheckValueText(const char* valueText, ZELUnicodeString* reason) const noexcept {
  try {
    std::string why;
    long status = ZELSettingStatus_Ok;
    if (!valueText) {
      status = ZELSettingStatus_BadArgument;
      why = "no value text given";
    } else {
      OneValue read;
      // The parser expects a whole line, so the key is put in front: for a key "a.b", the text
      // "int 4" is parsed as "a.b = int 4".
      zel::settings::ParseSettingsText(Of(state_).key + " = " + valueText, zel::settings::FileKind::Declaration, read);
      if (read.entries != 1) {
        status = ZELSettingStatus_BadArgument;
        why = read.reason.empty() ? "not one value text" : read.reason;
      } else {
        // An empty problem text means the value is accepted, and the status then stays
        // ZELSettingStatus_Ok.
        why = zel::settings::ValueProblem(Of(state_), read.value);
        if (!why.empty()) status = ZELSettingStatus_Refused;
      }
    }
    // Written on success too, where why is empty, so a text left from an earlier check is cleared.
    if (reason) *reason = why.c_str();
    return status;
  } catch (const std::bad_alloc&) {
    return ZELSettingStatus_NoMemory;
  }
}

ZELSwitchKind ZELSettingDeclaration::GetSwitchKind() const noexcept {
  switch (Of(state_).switchKind) {
    case zel::settings::SwitchKind::Cached: return ZELSwitchKind_Cached;
    case zel::settings::SwitchKind::Inverted: return ZELSwitchKind_Inverted;
    case zel::settings::SwitchKind::Constant: return ZELSwitchKind_Constant;
    case zel::settings::SwitchKind::Delegated: return ZELSwitchKind_Delegated;
    case zel::settings::SwitchKind::None: break;
  }
  return ZELSwitchKind_None;
}

const char* ZELSettingDeclaration::GetVariable() const noexcept { return Of(state_).variable.c_str(); }
const char* ZELSettingDeclaration::GetFunction() const noexcept { return Of(state_).function.c_str(); }
