// What a declaration file (ZELSettingSchema.h) says of one key: its type, how many values it
// holds, its default, a one-line summary, a description and its limits; or, in a file of
// switches, what a switch answers from. Declarations belong to the schema that read them and
// live as long as it does; callers only read them.
// - Numbers come as double, which holds every int and short exactly.
// - Readers of an item that may be absent return 0 when the declaration holds it, and
//   ZELSettingStatus_NoValue (1) when it does not (an index past the end included).
#pragma once

#include "ZELSystemExport.h"

class ZELSettingSchema;
class ZELUnicodeString;
struct ZELSettingDeclarationState;

enum ZELSettingType {
  ZELSettingType_Int = 0,
  ZELSettingType_Short = 1,
  ZELSettingType_Double = 2,
  ZELSettingType_String = 3,
};

// How a declared switch answers; None for a key of a repository.
enum ZELSwitchKind {
  ZELSwitchKind_None = 0,
  ZELSwitchKind_Cached = 1,     // 1 when its variable is defined at the switch's first call
  ZELSwitchKind_Inverted = 2,   // 1 when its variable is not defined at the first call
  ZELSwitchKind_Constant = 3,   // always 1
  ZELSwitchKind_Delegated = 4,  // what the function it names answers, at every call
};

class ZEL_SYSTEM_API ZELSettingDeclaration {
 public:
  const char* GetKey() const noexcept;
  ZELSettingType GetType() const noexcept;
  const char* GetTypeName() const noexcept;  // "int", "short", "double", "string"
  // How many values the key holds; 0 for a list of any length.
  long GetCount() const noexcept;
  const char* GetSummary() const noexcept;      // one line; "" when the file gave none (a problem it reports)
  const char* GetDescription() const noexcept;  // "" when none
  // The file that declares the key and the line of its key.
  const ZELSettingSchema& GetSchema() const noexcept;
  int GetLine() const noexcept;

  // The default: how many values it has (0: no default, readers keep their own), each of them,
  // and all of them as a settings file writes a value ("double 0.001", "string \"X\" \"Y\"";
  // "" without a default).
  long GetDefaultCount() const noexcept;
  long GetDefaultNumber(long index, double& value) const noexcept;  // 1 for a string key too
  const char* GetDefaultString(long index) const noexcept;          // null for a number key
  const char* GetDefaultText() const noexcept;

  // Limits: a minimum and a maximum for a number key, or choices. A string key's choices are
  // the strings it allows (GetChoiceName); an int or short key names each value it allows.
  long GetMinimum(double& value) const noexcept;
  long GetMaximum(double& value) const noexcept;
  long GetChoiceCount() const noexcept;
  const char* GetChoiceName(long index) const noexcept;  // null past the end
  long GetChoiceValue(long index, int& value) const noexcept;
  // The limits as messages name them: "0.5 to 1000", "at least 0", "off (0), on (1)",
  // "\"solid\", \"dashed\""; "" when there are none.
  const char* GetLimitsText() const noexcept;

  // Whether a value, written as a settings file writes one ("int 4"), agrees with the
  // declaration: its type, its count and its limits. 0 when it does; ZELSettingStatus_Refused (4)
  // when it does not, ZELSettingStatus_BadArgument (2) when valueText is null or no value text,
  // ZELSettingStatus_NoMemory (5); why in reason when given ("SnapMode is declared int, not
  // double", "MyModuleSpacing: 0.1 is below its minimum 0.5").
  long CheckValueText(const char* valueText, ZELUnicodeString* reason = nullptr) const noexcept;

  // A switch's declaration: its kind, the variable a cached or inverted switch looks up and the
  // function a delegated one asks ("" when none).
  ZELSwitchKind GetSwitchKind() const noexcept;
  const char* GetVariable() const noexcept;
  const char* GetFunction() const noexcept;

  ZELSettingDeclaration(const ZELSettingDeclaration&) = delete;
  ZELSettingDeclaration& operator=(const ZELSettingDeclaration&) = delete;
  ~ZELSettingDeclaration() = default;

 private:
  friend struct ZELSettingSchemaState;        // makes them, when a file is read
  friend struct ZELSettingDeclarationAccess;  // the repository's rules of a declared key's values
  ZELSettingDeclaration(const ZELSettingDeclarationState* state, const ZELSettingSchema* schema) noexcept
      : state_(state), schema_(schema) {}
  const ZELSettingDeclarationState* state_;
  const ZELSettingSchema* schema_;
};
