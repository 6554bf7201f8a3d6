// The surface-design workbench's settings controller.
// - One shared instance, from GetHVLSettings(); its construction opens the repository
//   "Velmora", materialises the catalogue's defaults and commits.
// - Every accessor goes to the repository at each call through the class-wide handle; no value
//   is held in an instance. With no repository, getters answer defaults and setters do nothing.
// - Arrays and string lists returned by getters belong to the caller: delete each non-null
//   string, then the array with delete[]. Setters never take ownership of what they are given.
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
  // Core.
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

  // Catalogue: scalar settings.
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

  // Catalogue: fixed lists of three.
  ZELUnicodeString** GetWorkOnSupport3DLabels();
  void SetWorkOnSupport3DLabels(ZELUnicodeString** labels, int unused = 0);
  double* GetWorkOnSupport3DPrimarySpacings();
  void SetWorkOnSupport3DPrimarySpacings(double* spacings, int unused = 0);

  // Section name lists and search favourites.
  ZELUnicodeString** GetAdminSectionNameList(int& count);
  ZELUnicodeString** GetUserSectionNameList(int& count);
  void SetAdminSectionNameList(ZELUnicodeString** names, int count);
  void SetUserSectionNameList(ZELUnicodeString** names, int count);
  HRESULT GetSectionSearchFavorites(ZELUnicodeString**& names, ZELUnicodeString**& queries, int& count);
  HRESULT SetSectionSearchFavorites(ZELUnicodeString** names, ZELUnicodeString** queries, int count);

  // Setting information and administrative locks.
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

  // Change events: names, and dispatchers that send them to this controller's subscribers.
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

  // Interaction modes.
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
  friend struct ZELHVLSettingsTestAccess;  // lets tests observe the class-wide members
  static ZELHVLSettings* _MyThis;
  static ZELSettingRepository* _Repository;
  static int _version;
};
