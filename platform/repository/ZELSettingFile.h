// One settings file on its own, for tools such as zelsettings: checking a file line by line,
// turning typed words into a value's text, and editing an admin file for the administrator
// (atomically, under the file's lock, keeping its comments and the order of its lines).
// The repository itself never writes admin files.
#pragma once

#include "ZELSystemExport.h"

class ZELUnicodeString;

class ZEL_SYSTEM_API ZELSettingFile {
 public:
  typedef void (*EntryVisitor)(const char* key, const char* valueText, int locked, int line, void* context);
  typedef void (*BadLineVisitor)(int line, const char* reason, void* context);

  // Reads path and calls onEntry for each good line ("double 0.01" as valueText) and onBad for
  // each bad one, in file order (either visitor may be null). adminFile allows "locked".
  // 0 when the file was read, non-zero (reason in error) when it cannot be.
  static long Parse(const char* path, int adminFile, EntryVisitor onEntry, BadLineVisitor onBad, void* context,
                    ZELUnicodeString& error);

  // The value text ("int 1 2", "string \"a b\"") of words of type ("int", "short", "double",
  // "string"): numbers in C syntax, strings taken as they are. Non-zero with a reason when a
  // word is not of the type or the type is unknown.
  static long FormatValue(const char* type, const char* const* words, int count, ZELUnicodeString& valueText,
                          ZELUnicodeString& error);

  // In the admin file at path (created with its folder when missing): sets key to valueText,
  // locked or not, replacing its line or appending one; with a null valueText removes the key's
  // line; UnlockAdminEntry drops "locked" from the key's line. Non-zero with a reason in error
  // (an invalid key, a bad value text, a key the file does not hold, a failed write).
  static long EditAdminEntry(const char* path, const char* key, const char* valueText, int locked,
                             ZELUnicodeString& error);
  static long UnlockAdminEntry(const char* path, const char* key, ZELUnicodeString& error);
};
