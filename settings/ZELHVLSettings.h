// The surface-design workbench's settings controller.
// - One shared instance, from GetHVLSettings() (null only when memory fails; the next call tries
//   again); do not delete it. Building a controller opens the repository "Velmora" once per
//   process, gives every catalogue key that has no value its default (in memory) and commits.
// - Every accessor goes to the repository at each call through the class-wide handle; no value
//   is held in an instance. With no repository, getters answer defaults and setters do nothing.
//   Accessors are safe to call from several threads.
// - Getters answer the stored value, or the catalogue's default where none is stored or where the
//   stored one does not convert exactly to the getter's type.
// - Saving: setters store in memory and leave saving to the caller (Save), except
//   SetWorkOnSupportSnap, SetKeepMode (so ValidateKeepMode when it resets the mode) and
//   SetSectionSearchFavorites, which save at once every pending change of the repository, without
//   committing. A save that fails keeps the changes pending for a later save.
// - Refusals: a write to a key an administrator locked, a null list or a null entry stores
//   nothing. Setters return nothing, so a refusal is seen through the getter (still the old
//   value), beforehand through GetInfo<Name> and IsLockedSetting, and as a message on the
//   diagnostic sink (ZELSettingDiagnostics.h) that names the key and the locking file and line;
//   failed saves are reported there too.
// - The trailing `int unused` of a setter is ignored: pass 0.
// - Arrays and string lists returned by getters belong to the caller: delete each non-null
//   string, then the array with delete[]; a string that could not be allocated is a null entry.
//   Setters never take ownership of what they are given.
// - Interaction modes notify subscribers (subscribed on the shared instance under the names of
//   the static event getters) after storing the new state.
#pragma once

#include "ZELCallbackManager.h"
#include "ZELDataTypes.h"
#include "ZELICkeParm.h"
#include "ZELSurfacicResourcesInitExport.h"

class ZELSettingRepository;
class ZELSettingInfo;
class ZELUnicodeString;

class ZEL_SURFACIC_API ZELHVLSettings : public ZELCallbackManager {
 public:
  // Core. InitKRTSettings gives keys without a value their default and answers S_OK. Commit
  // makes the current values the rollback point, Rollback returns to it, Reset drops the user's
  // values in memory (Rollback undoes that until the next Commit), Save commits and then saves.
  // GetVelmoraVersion: 3 when ODT_HVL_WITHOUT_TWZ4 is defined, else 4.
  static ZELHVLSettings* GetHVLSettings();
  ZELHVLSettings();
  ZELHVLSettings(const ZELHVLSettings& other);
  ZELHVLSettings& operator=(const ZELHVLSettings& other);
  ~ZELHVLSettings() override;

  int GetVelmoraVersion();
  HRESULT InitKRTSettings();
  void Commit();
  void Rollback();
  void Reset();
  void Save();

  // Catalogue: scalar settings (their defaults are the catalogue's, as `zelsettings list` shows).
  // The getters without a setter here are written through the interaction modes below;
  // GetRealKeepMode answers the stored keep mode as it is, GetKeepMode folded.
  double GetTMDeviationValue();
  void SetTMDeviationValue(double value, int unused = 0);
  int GetTMSmoothingType();
  void SetTMSmoothingType(int value, int unused = 0);
  double GetTMMergingDistanceValue();
  void SetTMMergingDistanceValue(double value, int unused = 0);
  int GetTMTolerantLayDownState();
  void SetTMTolerantLayDownState(int value, int unused = 0);
  short GetAxisLineVisuOption();
  void SetAxisLineVisuOption(short value, int unused = 0);
  double GetWorkOnSupport3DLabelsUnit();
  void SetWorkOnSupport3DLabelsUnit(double value, int unused = 0);
  double GetWorkOnSupport3DClippingFactor();
  void SetWorkOnSupport3DClippingFactor(double value, int unused = 0);
  double GetWorkOnSupport3DNbMaxLine();
  void SetWorkOnSupport3DNbMaxLine(double value, int unused = 0);
  int GetWorkOnSupportFeaturizationMode();
  void SetWorkOnSupportFeaturizationMode(int value, int unused = 0);
  double GetWorkOnSupportHSpacing();
  void SetWorkOnSupportHSpacing(double value, int unused = 0);
  int GetWorkOnSupportHGraduation();
  void SetWorkOnSupportHGraduation(int value, int unused = 0);
  double GetWorkOnSupportVSpacing();
  void SetWorkOnSupportVSpacing(double value, int unused = 0);
  int GetWorkOnSupportVGraduation();
  void SetWorkOnSupportVGraduation(int value, int unused = 0);
  int GetWorkOnSupportDistortionsAutorisation();
  void SetWorkOnSupportDistortionsAutorisation(int value, int unused = 0);
  int GetSectionComponentsVisibility();
  int GetSectionSelectiveLoadingMode();
  int GetTempAnalysisDefaultBehavior();
  void SetTempAnalysisDefaultBehavior(int value);
  short GetGroupInputOption();
  void SetGroupInputOption(short value, int unused = 0);
  short GetSplitAutomaticExtrapolationMode();
  void SetSplitAutomaticExtrapolationMode(short value);
  int GetRepeatLinePtPtMode();
  void SetRepeatLinePtPtMode(int value);
  int GetUpdateErrorMS();
  void SetUpdateErrorMS(int value);
  int GetInterruptMode();
  void SetInterruptMode(int value);
  int IsWorkOnSupportSnapOn();
  int GetRealKeepMode();

  // Catalogue: fixed lists of three. A getter's new array holds the defaults ("X" "Y" "Z", 100),
  // overwritten by as many values as are stored; null when it cannot be allocated. A setter
  // stores the three values it is given.
  ZELUnicodeString** GetWorkOnSupport3DLabels();
  void SetWorkOnSupport3DLabels(ZELUnicodeString** labels, int unused = 0);
  double* GetWorkOnSupport3DPrimarySpacings();
  void SetWorkOnSupport3DPrimarySpacings(double* spacings, int unused = 0);

  // Section name lists and search favourites, each a size beside a list.
  // - count comes in as the size to assume when none is stored (pass 0) and goes out as the
  //   list's length: the stored size, at most 100000, none below 0; entries past the stored ones
  //   are empty. No array (null, count 0) for an empty list or when memory fails.
  // - While an admin layer locks a list, its getter gives exactly the locked list, whatever any
  //   layer says of the size (for the favourites: the locked lists, which must be of one length).
  // - Setters store count and the count strings together, or nothing: a lock on the list or its
  //   size, a negative count or a missing string refuses both (the favourites: all four keys).
  // - GetSectionSearchFavorites: E_FAIL (count 0, the arrays untouched) when the two stored
  //   sizes differ or memory fails, else S_OK; the arrays are set only for a non-empty list.
  //   SetSectionSearchFavorites saves and answers S_OK.
  ZELUnicodeString** GetAdminSectionNameList(int& count);
  ZELUnicodeString** GetUserSectionNameList(int& count);
  void SetAdminSectionNameList(ZELUnicodeString** names, int count);
  void SetUserSectionNameList(ZELUnicodeString** names, int count);
  HRESULT GetSectionSearchFavorites(ZELUnicodeString**& names, ZELUnicodeString**& queries, int& count);
  HRESULT SetSectionSearchFavorites(ZELUnicodeString** names, ZELUnicodeString** queries, int count);

  // Setting information and administrative locks. The GetInfo calls answer S_OK when info was
  // filled (for every valid key, stored or not) and E_FAIL, with info untouched, when there is
  // no repository, info is null or memory fails. IsLockedSetting: 1 when info says locked, 0
  // otherwise and for null. SetParamLockStatus sets the parameter's lock status to 1 (locked) or
  // 3 (not locked) after info (null: not locked) where it differs; E_FAIL for an empty handle.
  HRESULT GetInfoKRTSetting(const char* key, ZELSettingInfo* info);
  HRESULT GetInfoTMDeviation(ZELSettingInfo* info);
  HRESULT GetInfoTMSmoothingType(ZELSettingInfo* info);
  HRESULT GetInfoTMMergingDistance(ZELSettingInfo* info);
  HRESULT GetInfoTMTolerantLayDownState(ZELSettingInfo* info);
  HRESULT GetInfoAxisLineVisuOption(ZELSettingInfo* info);
  HRESULT GetInfoGroupInputOption(ZELSettingInfo* info);
  HRESULT GetInfoSectionComponentsVisibility(ZELSettingInfo* info);
  HRESULT GetInfoSectionSelectiveLoadingMode(ZELSettingInfo* info);
  HRESULT GetInfoAdminSectionNameList(ZELSettingInfo* info);
  HRESULT GetInfoUserSectionNameList(ZELSettingInfo* info);
  HRESULT GetInfoTempAnalysisDefaultBehavior(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupportHSpacing(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupportHGraduation(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupportDistortionsAutorisation(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupportVSpacing(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupportVGraduation(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupport3DLabels(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupport3DPrimarySpacings(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupport3DLabelsUnit(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupport3DClippingFactor(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupport3DNbMaxLine(ZELSettingInfo* info);
  HRESULT GetInfoWorkOnSupportFeaturizationMode(ZELSettingInfo* info);
  int IsLockedSetting(ZELSettingInfo* info);
  HRESULT SetParamLockStatus(ZELICkeParm_var& param, const ZELSettingInfo* info);

  // Change events: names (valid for the life of the process), and dispatchers that send them to
  // this controller's subscribers on the calling thread, with no notification and the
  // controller as dispatch data.
  static const char* PartEditorMode();
  static const char* WorkOnSupportMode();
  static const char* KeepNoKeepModeCB();
  static const char* KeepNoKeepAvailability();
  static const char* KeepNoKeepUnavailability();
  static const char* SectionMode();
  static const char* SectionSelectiveLoadingMode();
  void PartEditorModify();
  void WorkOnSupportModify();
  void KeepNoKeepAvailable();
  void KeepNoKeepUnavailable();
  void SectionModify();
  void SectionSelectiveLoadingModeModify();

  // Changes made elsewhere: other sessions, zelsettings, administrators' deployments and hand
  // edits of any layer's file reach this process only when it asks, on the thread that asks;
  // the library makes no thread. GetSettingsChangeDescriptor: a descriptor for the application's
  // event loop (poll, a socket notifier) that becomes readable when a settings file may have
  // changed; -1 without one (or without a repository): then call RefreshSettings on a timer, as
  // also where admin folders are on network file systems. RefreshSettings reads what changed
  // (nothing when nothing did: about a microsecond), merges it as a save does (what this session
  // changed and has not saved keeps its value; conflicts are reported) and then sends, once each,
  // WorkOnSupportMode for "SnapMode", KeepNoKeepModeCB for "HVLKeepMode", SectionMode for
  // "SectionComponentsVisibility" and SectionSelectiveLoadingMode for that key, each only when
  // the value its getter reads changed (a conflict that keeps this session's value sends none),
  // then ChangedSettings with a ZELHVLSettingsChanges notification listing every changed key. What it
  // reads is committed: Rollback never undoes it. Returns the number of keys reported, or -1
  // without a repository or when memory ran out.
  static const char* ChangedSettings();
  int GetSettingsChangeDescriptor();
  int RefreshSettings();

  // Interaction modes. A non-zero notify sends the mode's event after the write, even a refused
  // one (subscribers read the mode back). Part editors: ids that are on, for this process only,
  // never saved; notified only when the id changed (memory that fails leaves it off, unsent).
  // SetWorkOnSupportSnap and SetKeepMode save; GetKeepMode folds stored modes 1 and 3 to 1, 2 and
  // 4 to 2, others to 0; ValidateKeepMode sets a stored 1 or 2 back to 0 through SetKeepMode(0, 1).
  int IsPartEditorOn(int id);
  void SetPartEditorOn(int id, int notify);
  void SetPartEditorOff(int id, int notify);
  void SetWorkOnSupportSnap(int value, int notify);
  int GetKeepMode();
  void SetKeepMode(int value, int notify);
  void ValidateKeepMode();
  void SetSectionComponentsVisibility(int value, int notify);
  void SetSectionSelectiveLoadingMode(int value, int notify);

 private:
  static ZELHVLSettings* _MyThis;
  static ZELSettingRepository* _Repository;
  static int _version;
};
