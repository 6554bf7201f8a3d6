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
  // The same for the length bytes at text, read elsewhere (standard input, a pipe): they parse
  // exactly as a file holding them. Non-zero (reason in error) for a null text with a length or
  // a negative length.
  static long ParseText(const char* text, long length, int adminFile, EntryVisitor onEntry, BadLineVisitor onBad,
                        void* context, ZELUnicodeString& error);

  // The value text ("int 1 2", "string \"a b\"") of words of type ("int", "short", "double",
  // "string"): integers in decimal or 0x hexadecimal, doubles in C syntax, strings taken as they are. Non-zero with a
  // reason when a word is not of the type or the type is unknown.
  static long FormatValue(const char* type, const char* const* words, int count, ZELUnicodeString& valueText,
                          ZELUnicodeString& error);

  // What an edit of an admin file did, for the administrator.
  struct EditOutcome {
    int line = 0;       // the key's line after the edit; 0 when it was removed
    int lines = 0;      // how many lines of the key the edit changed or removed
    int wasLocked = 0;  // the key was locked before the edit
    int locked = 0;     // it is locked after it
  };
  enum LockChange { KeepLock = -1, Unlock = 0, Lock = 1 };

  // Edits of the admin file at path, each under the file's lock and atomic, keeping every other
  // line (comments included), their order and their ends (the lines written end in CR LF where
  // the file's do). A symbolic link in place of the file or its lock file is refused, never
  // followed. outcome, when given, says what was done. Non-zero with the reason in error: an
  // invalid key, a bad value text, a key the file does not hold, a key on more than one line or
  // on a bad line (for set; named by line), a failed write.
  // SetAdminEntry sets key to valueText, replacing its line or appending one (a missing file is
  // created 0644, missing folders 0755, whatever the umask); lock is a LockChange, KeepLock
  // keeping the lock the key had. RemoveAdminEntry removes every line of key; UnlockAdminEntry
  // drops "locked" from every line of key.
  static long SetAdminEntry(const char* path, const char* key, const char* valueText, int lock, EditOutcome* outcome,
                            ZELUnicodeString& error);
  static long RemoveAdminEntry(const char* path, const char* key, EditOutcome* outcome, ZELUnicodeString& error);
  static long UnlockAdminEntry(const char* path, const char* key, EditOutcome* outcome, ZELUnicodeString& error);
  // The same for count keys at once, in one atomic edit (a list and its size key), with an
  // outcome for each (outcomes may be null). SetAdminEntries gives key i valueTexts[i]; lock
  // applies to the first key and every other key gets the lock the first has after the edit.
  // RemoveAdminEntries and UnlockAdminEntries need the first key in the file and pass over the
  // others where it holds none.
  static long SetAdminEntries(const char* path, int count, const char* const* keys, const char* const* valueTexts,
                              int lock, EditOutcome* outcomes, ZELUnicodeString& error);
  static long RemoveAdminEntries(const char* path, int count, const char* const* keys, EditOutcome* outcomes,
                                 ZELUnicodeString& error);
  static long UnlockAdminEntries(const char* path, int count, const char* const* keys, EditOutcome* outcomes,
                                 ZELUnicodeString& error);

  // The same without an outcome: EditAdminEntry sets key, locked or not (0 drops a lock the key
  // had), or with a null valueText removes it.
  static long EditAdminEntry(const char* path, const char* key, const char* valueText, int locked,
                             ZELUnicodeString& error);
  static long UnlockAdminEntry(const char* path, const char* key, ZELUnicodeString& error);
};
