// The platform's named, persistent settings store.
// - GetRepository returns one object per name for the life of the process; it reads the files
//   once. Names are 1-64 of letters, digits, '_', '-', '.', not starting with '.'.
// - Layers: admin folders, most authoritative first: the mandatory folder fixed when the
//   library was built (default /etc/zel/mandatory; no environment variable removes, moves or
//   outranks it), then $ZEL_ADMIN_SETTINGS_PATH (default /etc/zel/settings; empty: none); and
//   the user file <name>.settings in $ZEL_USER_SETTINGS_PATH (default
//   ${XDG_CONFIG_HOME:-$HOME/.config}/zel/settings). A value resolves to: the lock of the most
//   authoritative admin layer that locks the key; else the user's value; else the least
//   authoritative admin layer's value; else a default given between BeginDefaultValues and
//   EndDefaultValues; else none, and readers keep their defaults.
// - ReadSetting copies up to count stored values and leaves the rest untouched; numbers convert
//   between short, int and double only where exact. 0 when the key has a value.
// - WriteSetting stores exactly count values; refused (non-zero, nothing stored) for a locked
//   key, an invalid key, a null array with count > 0, a null string entry or count < 0, and for a
//   value whose line in the settings file (key, type, values with their escapes, newline) would
//   be longer than the 16 MiB a line may hold, so that whatever is stored reads back. Writing
//   the value the admin layers give an unlocked key removes the user's entry at the next save,
//   if the admin files (as they are then) still give that value; otherwise the entry stays.
// - Commit sets the rollback point, Rollback returns to it, ResetToAdminValues drops the user's
//   values in memory (until the next Commit, Rollback undoes it).
// - This process's changes are the keys whose user entry differs from what the user file held
//   when this process last read or wrote it: a key set back to that (by a write, Rollback, or
//   ResetToAdminValues then Rollback) is no change, and a save lets the file decide it. What a
//   save reads from the file that another process wrote is part of the committed state:
//   Rollback never undoes it.
// - SaveRepository writes the user's layer atomically, merged under a kernel lock with what
//   other processes saved meanwhile: keys this process did not change follow the file; a key
//   changed here and in the file since is a conflict, reported, and this process's value wins.
//   On failure before the file is replaced it is as it was; either way the changes stay pending.
//   No save removes the user file; one that another program removed gets the whole layer back.
// - Every operation is safe from several threads. Problems are reported through
//   ZELSettingDiagnostics.h.
// - A child made by fork() holds no lock of its parent, whenever it was forked: no save of any
//   process waits for it, and it can save itself. At its first GetChangeDescriptor or Refresh it
//   makes a watcher of its own (the descriptor it inherited is closed then): a child asks
//   GetChangeDescriptor again.
// - Statuses (ZELSettingStatus.h): 0 success; 1 no value (a read of a key that holds none, an
//   invalid key included; DescribeEntry: no entry in that layer) and, from SaveRepository, a save
//   that failed; 2 a bad argument (a null key, array or entry, a negative count, an invalid key to
//   WriteSetting, GetInfo or RemoveUserValue); 3 stored values that do not convert to the asked
//   type (nothing copied); 4 refused (a locked key; a save under another name, of a process that
//   only watches, or of a user file that is an admin layer's file); 5 out of memory
//   (no call lets an exception out: a write that runs out stores nothing); 6 a value too long for
//   a line of the settings file (nothing stored); 7 a value that its key's declaration does not
//   allow (nothing stored). Why a change failed: GetLastFailure.
// - Declared keys: the declaration files (ZELSettingSchema.h) of the repository's name in
//   $ZEL_SCHEMA_PATH (':'-separated, for development) and in share/zel/schemas under the prefix
//   the library is installed in, the first folder's file of a name hiding the same name in later
//   ones, are read at the first call that needs them (a write or a question about them). A write
//   (single, batch, default) of a declared key with another type or count, or outside its limits,
//   is refused (7), reported with the key, the limits and the declaring file:line. Values that
//   the files hold outside their declarations are kept, read and saved as they are, and so are
//   those RestoreUserValues puts back; zelsettings check reports them.
#pragma once

#include "ZELSettingChange.h"
#include "ZELSettingKey.h"
#include "ZELSettingStatus.h"
#include "ZELSystemExport.h"

// A key whose value RestoreUserValues kept under a lock, and the file and line that lock it.
typedef void (*ZELShadowedKeyVisitor)(const char* key, const char* file, int line, void* context);

class ZELUnicodeString;
class ZELSettingInfo;
class ZELSettingDeclaration;
struct ZELSettingProvenance;
class ZELSettingBatch;
class ZELISysSettingController;  // reserved for controllers of a repository; pass null
struct ZELSettingRepositoryState;

class ZEL_SYSTEM_API ZELSettingRepository {
 public:
  enum AccessType {
    UserAccess = 1,  // read every layer, write and save the user's layer
  };

  // The repository of that name, or null (invalid name or access type: reported).
  // reserved must be 0.
  static ZELSettingRepository* GetRepository(const char* name, int reserved, AccessType access,
                                             ZELISysSettingController* controller);

  long ReadSetting(const char* key, int* values, long count);
  long ReadSetting(const char* key, short* values, long count);
  long ReadSetting(const char* key, double* values, long count);
  // Fills the strings the entries point to; null entries are skipped.
  long ReadSetting(const char* key, ZELUnicodeString** values, long count);

  long WriteSetting(const char* key, const int* values, long count, int reserved = 0);
  long WriteSetting(const char* key, const short* values, long count, int reserved = 0);
  long WriteSetting(const char* key, const double* values, long count, int reserved = 0);
  long WriteSetting(const char* key, const ZELUnicodeString* const* values, long count, int reserved = 0);

  // The same for a key prepared once (ZELSettingKey.h): nothing is measured or hashed per call.
  long ReadSetting(const ZELSettingKey& key, int* values, long count);
  long ReadSetting(const ZELSettingKey& key, short* values, long count);
  long ReadSetting(const ZELSettingKey& key, double* values, long count);
  long ReadSetting(const ZELSettingKey& key, ZELUnicodeString** values, long count);
  long WriteSetting(const ZELSettingKey& key, const int* values, long count, int reserved = 0);
  long WriteSetting(const ZELSettingKey& key, const short* values, long count, int reserved = 0);
  long WriteSetting(const ZELSettingKey& key, const double* values, long count, int reserved = 0);
  long WriteSetting(const ZELSettingKey& key, const ZELUnicodeString* const* values, long count, int reserved = 0);

  // Writes every value of batch (ZELSettingBatch.h) as one: the keys are checked and the values
  // stored under one hold of the memory lock, all of them or none. Refused whole (4, nothing
  // stored) when an admin layer locks any of its keys, reported with the key and the file:line
  // that locks it (not reported when each locked key is given its locked value: GetLastFailure
  // still says why); a write the batch refused when it was added, or an invalid key, refuses it
  // whole with that status. Memory that runs out halfway stores none of them.
  long WriteSettings(const ZELSettingBatch& batch);
  // Puts values back into the user's layer as a copy of that layer holds them (zelsettings
  // load): as WriteSettings, except that a key an admin layer locks is not refused but keeps the
  // value in the user's layer, shadowed by the lock, as a user value under a lock is always kept:
  // readers still get the lock's value, and the user's counts again once the lock goes. shadowed
  // (may be null) is called for each such key, after the values are stored, with the file and
  // line that lock it. All or none as well.
  long RestoreUserValues(const ZELSettingBatch& batch, ZELShadowedKeyVisitor shadowed, void* context);
  // Whether a write of key would be taken, by the rule every write follows: 0, or the status it
  // would be refused with (2 an invalid key, 4 a lock) and, in reason when given, why: "KEY is
  // locked by FILE:LINE". An answer, not a failure: nothing is reported or kept as one.
  long CheckWrite(const char* key, ZELUnicodeString* reason = nullptr);
  // The calling thread's last call of a repository or batch that changes or would change values
  // (a write, ZELSettingBatch::Add, a batch, a restore, a removal, a rollback, a reset, a save, a
  // refresh) and did not succeed, since ClearLastFailure: its status (0: none), in reason when
  // given why, and in reported whether the diagnostic sink had that already (1), or not, for a
  // refusal that needs no message (a locked key given its locked value). A call that succeeds
  // leaves it as it was. 5 when reason cannot be filled.
  static long GetLastFailure(ZELUnicodeString* reason = nullptr, int* reported = nullptr);
  static void ClearLastFailure() noexcept;
  // Where the value readers get for key comes from (ZELSettingInfo.h): its origin, whether a
  // lock decides it, the layer and line of the entry that decides it, how many values it holds
  // and, in value when given, the value as a settings file writes it ("double 0.01"). GetInfo,
  // DescribeEntry of ZEL_CURRENT_VALUE and Refresh's changes give the same answer. 0; 1 when the
  // key has no value (the record says so); 2 for a null record or an invalid key; 5 when value
  // cannot be filled (the record is left as it was).
  long GetProvenance(const ZELSettingKey& key, ZELSettingProvenance* provenance, ZELUnicodeString* value = nullptr);

  // Drops the user's own value of key, so that the key follows the admin layers or its default
  // again (a value under a lock goes too). A change like any other: Rollback undoes it,
  // SaveRepository saves it. 0 also when the user had no value; non-zero for an invalid key.
  long RemoveUserValue(const char* key);

  long Commit(int reserved = 0);
  long Rollback();
  long ResetToAdminValues();
  long GetInfo(const char* key, ZELSettingInfo* info, int reserved = 0);
  // Saves to the repository's own file; a non-null name is refused.
  long SaveRepository(const char* name = nullptr);

  // Changes that other processes, zelsettings, administrators or hand edits make to the layers'
  // files reach this process only when it asks, on the thread that asks; no thread is made.
  // GetChangeDescriptor: a descriptor (non-blocking, close-on-exec, owned by the repository) that
  // becomes readable when a file of any layer may have changed; add it to the application's
  // event loop and call Refresh when it is readable. -1 when the system gives none: then call
  // Refresh on a timer. Admin folders on network file systems send no notice of changes made on
  // other machines: Refresh compares those files itself (a stat each) on every call, so call it
  // on a timer too where they are used.
  int GetChangeDescriptor();
  // Reads again the files that changed since this process last read or wrote them (none when
  // nothing changed: then it costs about a microsecond) and merges them as a save does: keys this
  // process changed and has not saved keep its value; every other key follows the files,
  // removals and locks included. A file a writer still has open is read once it is closed. What
  // it takes in is part of the committed state. visit (may be null) is then called, with no lock
  // held, for each key whose value, origin or lock changed (also by a save's merge since the last
  // refresh) and for each conflict. Nothing is written. 0, or 1 when a file could not be read
  // (what was read before stays): reported when its reads start to fail, and the reason of every
  // refresh that meets it (GetLastFailure).
  long Refresh(ZELSettingChangeVisitor visit, void* context);

  const char* GetName() const noexcept;
  const char* GetUserFilePath() const noexcept;

  // The declaration of key (ZELSettingDeclaration.h: summary, type, count, default, limits, the
  // declaring file), or null when none declares it (or memory runs out). Declarations live as
  // long as the repository.
  const ZELSettingDeclaration* GetDeclaration(const char* key) noexcept;
  // Every declaration of the repository's keys, sorted by key; null past the end.
  long GetDeclarationCount() noexcept;
  const ZELSettingDeclaration* GetDeclarationAt(long index) noexcept;
  // 1 when a declaration file of the repository says that its files declare every key it holds
  // (a stored key that none declares is a mistake), else 0.
  int AreDeclarationsComplete() noexcept;

  // Writes made by the calling thread between these two calls only give keys that resolve to no
  // value a default: readable like a value (origin default), never the user's, never saved, and
  // below every admin layer. A key that holds a value of any type or count keeps it.
  void BeginDefaultValues() noexcept;
  void EndDefaultValues() noexcept;

  // Inspection, for tools and support. Admin layers are numbered from 0, most authoritative
  // first; layer ZEL_USER_LAYER is the user's layer as it stands in memory and
  // ZEL_CURRENT_VALUE the value readers get.
  int GetAdminLayerCount() const noexcept;
  const char* GetAdminFilePath(int layer) const noexcept;
  // Where an admin layer comes from: the mandatory folder (always layer 0 of GetRepository's
  // repositories), a folder of $ZEL_ADMIN_SETTINGS_PATH, or its default when it is unset. -1 for
  // no such layer.
  enum AdminLayerKind { MandatoryAdminLayer = 0, NamedAdminLayer = 1, BuiltInAdminLayer = 2 };
  int GetAdminLayerKind(int layer) const noexcept;
  // How an admin layer's file (or, for ZEL_USER_LAYER, the user's) was found when the repository
  // was opened: state, the reason an unreadable file could not be read, and for an admin file
  // why others than its administrators can change it ("" when they cannot). Null outputs are
  // skipped. Non-zero for no such layer.
  enum LayerFileState { LayerFileMissing = 0, LayerFileUnreadable = 1, LayerFileRead = 2 };
  long DescribeLayer(int layer, int* state, ZELUnicodeString* reason = nullptr,
                     ZELUnicodeString* unsafe = nullptr) const;
  // Calls visit for each bad line that loading skipped in the layer's file, in order, with the
  // key the line names ("" when it names none) and the reason. Non-zero for no such layer.
  long ListSkippedLines(int layer, void (*visit)(int line, const char* key, const char* reason, void* context),
                        void* context) const;
  // 1 when this process holds changes that no save has written yet (a failed save keeps them);
  // a key set back to what the file held is none.
  int HasUnsavedChanges() const noexcept;
  // Calls visit for every key that any layer holds, sorted; visit must not call the repository.
  long ListKeys(void (*visit)(const char* key, void* context), void* context);
  // The layer's entry for key as written in a settings file ("double 0.01"), the line it came
  // from (0 when it was set in this process) and whether it locks the key; for
  // ZEL_CURRENT_VALUE the value readers get and the line of the entry that decides it
  // (GetProvenance). Non-zero when the layer holds no entry for key.
  long DescribeEntry(const char* key, int layer, ZELUnicodeString& value, int* line = nullptr, int* locked = nullptr);
  // For a process that only watches the files (zelsettings watch): from now on a refresh follows
  // them as a fresh reader would, a user file removed from outside included (its values go), and
  // SaveRepository is refused (4).
  void ObserveOnly() noexcept;
  static constexpr int ZEL_USER_LAYER = -1;
  static constexpr int ZEL_CURRENT_VALUE = -2;
  static constexpr int ZEL_NO_LAYER = -3;

  ZELSettingRepository(const ZELSettingRepository&) = delete;
  ZELSettingRepository& operator=(const ZELSettingRepository&) = delete;

  // Internal: repositories are made by GetRepository.
  explicit ZELSettingRepository(ZELSettingRepositoryState* state) noexcept;
  ~ZELSettingRepository();

 private:
  ZELSettingRepositoryState* state_;
};
