// One declaration file: what a module says of its keys in a repository (or of its switches),
// read by the settings file's own rules. A file reads like a settings file: each key's line
// gives its type and default, and the lines below it, whose names start with '.', its meaning
// and limits:
//   # zel-schema 1
//   .repository = string "Velmora"
//   .module = string "ExampleModule"
//   MyModuleSpacing = double 10
//   .summary = string "Spacing of the module's grid, in millimetres"
//   .min = double 0.5
//   .max = double 1000
// (the whole syntax: README, "Declaring a module's keys"). A bad line is skipped and kept as a
// problem with its line, as a settings file's are; the good declarations are kept.
// - Parse* replace what the schema held. They return 0 when the text was read, bad lines or
//   not (GetProblemCount tells); ZELSettingStatus_Failed (1) when the file cannot be read (why
//   in error, when given), ZELSettingStatus_BadArgument (2) for a null path, a null text with a
//   length or a negative length, ZELSettingStatus_NoMemory (5). No call throws.
// - Declarations and texts returned stay valid until the next Parse or the schema's end.
#pragma once

#include "ZELSettingDeclaration.h"
#include "ZELSystemExport.h"

struct ZELSettingSchemaState;

class ZEL_SYSTEM_API ZELSettingSchema {
 public:
  ZELSettingSchema() noexcept;
  ~ZELSettingSchema();
  ZELSettingSchema(const ZELSettingSchema&) = delete;
  ZELSettingSchema& operator=(const ZELSettingSchema&) = delete;

  long ParseFile(const char* path, ZELUnicodeString* error = nullptr) noexcept;
  // The installed declaration file of that name ("ZELSrmEnvValueManager.schema"), from the first
  // declaration folder that holds one: $ZEL_SCHEMA_PATH's (':'-separated), then share/zel/schemas
  // under the prefix the library is installed in. ZELSettingStatus_Failed when none does (error:
  // why), ZELSettingStatus_BadArgument for a null or empty name or one holding '/'.
  long ParseInstalledFile(const char* name, ZELUnicodeString* error = nullptr) noexcept;
  // length bytes at text, named name (a path, "-") in GetFile and the problems' messages.
  long ParseText(const char* text, long length, const char* name) noexcept;

  const char* GetFile() const noexcept;         // the path or name parsed; "" before
  const char* GetRepository() const noexcept;   // the repository the keys belong to; "" for switches
  const char* GetSwitchClass() const noexcept;  // a file of switches: the class answering them; else ""
  const char* GetModule() const noexcept;       // "" when the file names none
  // 1 when the file says that the declaration files of its repository name every key it holds
  // (.complete = int 1): a stored key that none declares is then a mistake.
  int IsComplete() const noexcept;

  // The bad lines and the declarations dropped, in line order: the line and the reason.
  long GetProblemCount() const noexcept;
  int GetProblemLine(long index) const noexcept;            // 0 past the end
  const char* GetProblemReason(long index) const noexcept;  // null past the end
  // Sends each problem to the diagnostic sink as "FILE:LINE: reason" (ZELSettingDiagnostics.h).
  void ReportProblems() const noexcept;

  long GetDeclarationCount() const noexcept;
  // In the file's order; null past the end.
  const ZELSettingDeclaration* GetDeclaration(long index) const noexcept;
  // The declaration of key (case-sensitive, as keys are), or null.
  const ZELSettingDeclaration* FindDeclaration(const char* key) const noexcept;

 private:
  ZELSettingSchemaState* state_;
};
