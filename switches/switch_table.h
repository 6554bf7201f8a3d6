// The one table of the 36 feature switches: each getter's kind and what it answers from.
// The getters of ZELSrmEnvValueManager are generated from ZEL_SWITCH_ROWS, and kSwitchTable
// lists the same rows for code that walks every switch (tests, the command-line tool).
// Internal: everything here is hidden; only the getters themselves are exported.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "ZELSrmEnvValueManager.h"
#include "ZELUILevelManager.h"

// ROW(getter, kind, source). The source is the environment variable of a cached switch (only
// its name counts, never its value), the ZELUILevelManager function that a delegated switch
// asks at every call, and nothing for a constant switch.
#define ZEL_SWITCH_ROWS(ROW)                                                                            \
  ROW(DEBUG_3DCURVEOFFSET, Cached, "KRT_3DCURVEOFFSET_DEBUG")                                           \
  ROW(DEBUG_SWEEPVAR, Cached, "KRTADSW_DEBUG")                                                          \
  ROW(ORVANEGI02, Cached, "OrvaneGI02")                                                                 \
  ROW(SWEEPVAR_EDITSECTION, Cached, "KRTADSW_EDITSECTION")                                              \
  ROW(KRT_RUN_AS_R18, Constant, nullptr)                                                                \
  ROW(KRT_RUN_AS_R19, Constant, nullptr)                                                                \
  ROW(KRT_2D_VISUALIZATION_MODE, Constant, nullptr)                                                     \
  ROW(KRT_CIRCLE2PTSRADIUSDIRECTION, Constant, nullptr)                                                 \
  ROW(KRT_CRVPAR_GEO_SMOOTH, Constant, nullptr)                                                         \
  ROW(KRT_CTXCOMPASSDIR, Constant, nullptr)                                                             \
  ROW(KRT_ENHANCED_JOIN_DIAGNOSIS, Constant, nullptr)                                                   \
  ROW(KRT_SWEEPTWISTMANAGEMENTIMPROVED, Constant, nullptr)                                              \
  ROW(KRT_SPLINE_WILSONF, Cached, "KRT_SPLINE_WILSONF")                                                 \
  ROW(KRT_SECTION_PROJECT, Delegated, &ZELUILevelManager::KRT_SECTION_PROJECT)                          \
  ROW(KRT_SECTION_PROJECT2, Delegated, &ZELUILevelManager::KRT_SECTION_PROJECT2)                        \
  ROW(KRT_SECTION_LOWINT, Cached, "KRT_SECTION_LOWINT")                                                 \
  ROW(KRT_SECTION_INTERSECTION_COLOR_PROPAGATION, Cached, "KRT_SECTION_INTERSECTION_COLOR_PROPAGATION") \
  ROW(KRT_ROUGHOFFSET_NOLIMIT, Cached, "KRT_ROUGHOFFSET_NOLIMIT")                                       \
  ROW(KRT_ContextualFeaturesAggregation, Inverted, "KRT_NO_CONTEXTUAL_FEATURES")                        \
  ROW(KRT_ROUGHOFFSET_THINPARTS, Cached, "KRT_ROUGHOFFSET_THINPARTS")                                   \
  ROW(KRT_DIST_ANALYSIS_LIGHT, Cached, "KRT_DIST_ANALYSIS_LIGHT")                                       \
  ROW(KRT_RUN_AS_R20, Cached, "KRT_RUN_AS_R20")                                                         \
  ROW(KRT_RUN_AS_R21, Cached, "KRT_RUN_AS_R21")                                                         \
  ROW(KRT_RUN_AS_V6_Fill, Cached, "KRT_RUN_AS_V6_Fill")                                                 \
  ROW(KRT_INPUTSDISPLAY, Cached, "KRT_INPUTSDISPLAY")                                                   \
  ROW(KRT_OGSTOGS_RETAINPICKSTATUS, Cached, "KRT_OGSTOGS_RETAINPICKSTATUS")                             \
  ROW(BNQ_FEATUREEXTENSIONWITHVISU, Constant, nullptr)                                                  \
  ROW(KRT_TOOLSOPTIONAUTOEXPANDATOPEN, Cached, "KRT_TOOLSOPTION_AUTOEXPANDATOPEN")                      \
  ROW(KRT_BOUNDARY_FEATURIZATION, Cached, "KRT_BOUNDARY_FEATURIZATION")                                 \
  ROW(DEBUG_KRT_CRVPAR_GEO_SMOOTH, Cached, "KRT_CRVPAR_GEO_SMOOTH_DEBUG")                               \
  ROW(DIABOLO_PREVIEW_BEHAVIOR_FOR_PELSKA, Cached, "DIABOLO_PREVIEW_BEHAVIOR_FOR_PELSKA")               \
  ROW(KRT_CURVEPAR_LAW_REPETITION, Cached, "KRT_CURVEPAR_LAW_REPETITION")                               \
  ROW(ZELCompositesHFR18SP2, Cached, "ZELCompositesHFR18SP2")                                           \
  ROW(VNR_SWEEP_DEFAULT_CANONICAL_MODE, Cached, "VNR_SWEEP_DEFAULT_CANONICAL_MODE")                     \
  ROW(VNR_FILL_CANONICAL_MODE, Cached, "VNR_FILL_CANONICAL_MODE")                                       \
  ROW(KRT_SILHOUETTE, Cached, "KRT_SILHOUETTE")

namespace zel::switches {

enum class SwitchKind {
  Cached,     // 1 when its variable was defined at the switch's first call
  Inverted,   // cached, but 1 when its variable was NOT defined at the first call
  Constant,   // always 1, reads nothing
  Delegated,  // the low 16 bits of a ZELUILevelManager answer, asked at every call
};

constexpr std::string_view KindName(SwitchKind kind) {
  switch (kind) {
    case SwitchKind::Cached: return "cached";
    case SwitchKind::Inverted: return "inverted";
    case SwitchKind::Constant: return "constant";
    case SwitchKind::Delegated: return "delegated";
  }
  return "?";
}

struct SwitchRow {
  SwitchKind kind;
  const char* getter;    // the getter's name in ZELSrmEnvValueManager
  const char* variable;  // cached and inverted switches: the variable looked up; else null
  int (*delegate)();     // delegated switches: the function asked; else null
  short (*answer)();     // the exported getter itself
};

namespace detail {
constexpr SwitchRow MakeRow(SwitchKind kind, const char* getter, short (*answer)(), const char* variable) {
  return {kind, getter, variable, nullptr, answer};
}
constexpr SwitchRow MakeRow(SwitchKind kind, const char* getter, short (*answer)(), int (*delegate)()) {
  return {kind, getter, nullptr, delegate, answer};
}
constexpr SwitchRow MakeRow(SwitchKind kind, const char* getter, short (*answer)(), std::nullptr_t) {
  return {kind, getter, nullptr, nullptr, answer};
}
}  // namespace detail

#define ZEL_SWITCH_TABLE_ROW(getter, kind, source) \
  detail::MakeRow(SwitchKind::kind, #getter, &ZELSrmEnvValueManager::getter, source),
inline constexpr SwitchRow kSwitchTable[] = {ZEL_SWITCH_ROWS(ZEL_SWITCH_TABLE_ROW)};
#undef ZEL_SWITCH_TABLE_ROW

#define ZEL_SWITCH_ID(getter, kind, source) getter,
// A row's index in kSwitchTable, by the getter's name.
enum class SwitchId : std::size_t { ZEL_SWITCH_ROWS(ZEL_SWITCH_ID) };
#undef ZEL_SWITCH_ID

inline constexpr std::size_t kSwitchCount = std::size(kSwitchTable);

constexpr const SwitchRow& RowOf(SwitchId id) { return kSwitchTable[static_cast<std::size_t>(id)]; }

// Exactly the cached switches name a variable, and no two of them share one. (Whether a
// function's address is null is no constant expression under the sanitizers, so the delegates
// are checked by the tests instead.)
constexpr bool WellFormed() {
  for (std::size_t i = 0; i < kSwitchCount; ++i) {
    const SwitchRow& row = kSwitchTable[i];
    bool reads = row.kind == SwitchKind::Cached || row.kind == SwitchKind::Inverted;
    if (reads != (row.variable != nullptr)) return false;
    if (reads && std::string_view(row.variable).empty()) return false;
    for (std::size_t j = 0; reads && j < i; ++j)
      if (kSwitchTable[j].variable && std::string_view(kSwitchTable[j].variable) == row.variable) return false;
  }
  return true;
}
static_assert(kSwitchCount == 36, "the class declares 36 switch getters");
static_assert(WellFormed());

}  // namespace zel::switches
