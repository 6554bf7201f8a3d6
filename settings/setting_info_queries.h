// The keyed information queries of ZELHVLSettings: each GetInfo<Name>(info) does what
// GetInfoKRTSetting does with one fixed key. The pairs are listed once, in
// ZEL_SETTING_INFO_QUERIES; the accessors are defined from that list, and kSettingInfoQueries
// lets tests and the command-line tool walk every accessor with its key. Some keys don't follow
// the accessor's name ("WorkOnSupport3DLabelList", "HVLTempAnalysisDefaultBehavior"), and the
// list settings are queried under their list key, never under its size key.
#pragma once

#include <string_view>

#include "ZELHVLSettings.h"
#include "settings_catalogue.h"

// ROW(accessor name without "GetInfo", key)
#define ZEL_SETTING_INFO_QUERIES(ROW)                                               \
  ROW(TMDeviation, "TMDeviation")                                                   \
  ROW(TMSmoothingType, "TMSmoothingType")                                           \
  ROW(TMMergingDistance, "TMMergingDistance")                                       \
  ROW(TMTolerantLayDownState, "TMTolerantLayDownState")                             \
  ROW(AxisLineVisuOption, "AxisLineVisuOption")                                     \
  ROW(GroupInputOption, "GroupInputOption")                                         \
  ROW(SectionComponentsVisibility, "SectionComponentsVisibility")                   \
  ROW(SectionSelectiveLoadingMode, "SectionSelectiveLoadingMode")                   \
  ROW(AdminSectionNameList, "AdminSectionNameList")                                 \
  ROW(UserSectionNameList, "UserSectionNameList")                                   \
  ROW(TempAnalysisDefaultBehavior, "HVLTempAnalysisDefaultBehavior")                \
  ROW(WorkOnSupportHSpacing, "WorkOnSupportHSpacing")                               \
  ROW(WorkOnSupportHGraduation, "WorkOnSupportHGraduation")                         \
  ROW(WorkOnSupportDistortionsAutorisation, "WorkOnSupportDistortionsAutorisation") \
  ROW(WorkOnSupportVSpacing, "WorkOnSupportVSpacing")                               \
  ROW(WorkOnSupportVGraduation, "WorkOnSupportVGraduation")                         \
  ROW(WorkOnSupport3DLabels, "WorkOnSupport3DLabelList")                            \
  ROW(WorkOnSupport3DPrimarySpacings, "WorkOnSupport3DPrimarySpacings")             \
  ROW(WorkOnSupport3DLabelsUnit, "WorkOnSupport3DLabelsUnit")                       \
  ROW(WorkOnSupport3DClippingFactor, "WorkOnSupport3DClippingFactor")               \
  ROW(WorkOnSupport3DNbMaxLine, "WorkOnSupport3DNbMaxLine")                         \
  ROW(WorkOnSupportFeaturizationMode, "WorkOnSupportFeaturizationMode")

struct ZELSettingInfoQuery {
  const char* accessor;  // the member's name, "GetInfoTMDeviation"
  const char* key;
  HRESULT (ZELHVLSettings::*query)(ZELSettingInfo* info);
};

inline constexpr ZELSettingInfoQuery kSettingInfoQueries[] = {
#define ZEL_SETTING_INFO_QUERY_ROW(name, key) {"GetInfo" #name, key, &ZELHVLSettings::GetInfo##name},
    ZEL_SETTING_INFO_QUERIES(ZEL_SETTING_INFO_QUERY_ROW)
#undef ZEL_SETTING_INFO_QUERY_ROW
};

namespace zel::settings::info_queries_detail {
// Every key is a setting of the catalogue, and none is the size key of a list. (Compares keys,
// not entry pointers: under the sanitizers GCC cannot compare an entry's address with null
// while compiling.)
constexpr bool IsQueriedSetting(const char* key) {
  for (const CatalogueEntry& entry : kCatalogue)
    if (std::string_view(key) == entry.key) return entry.hasDefault || entry.count != 1;
  return false;
}
constexpr bool KeysAreCatalogueSettings() {
  for (const ZELSettingInfoQuery& row : kSettingInfoQueries)
    if (!IsQueriedSetting(row.key)) return false;
  return true;
}
static_assert(KeysAreCatalogueSettings(), "an information query names a key that is no setting of the catalogue");
}  // namespace zel::settings::info_queries_detail
