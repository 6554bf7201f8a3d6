// Feature switches of the surface-design workbench: 36 static yes/no questions.
// - Cached switches look their environment variable up at their own first call and keep that
//   answer while the library stays loaded (concurrent first calls share the one lookup). The
//   lookup needs no memory, so memory that fails meanwhile never becomes the kept answer.
// - Constant switches answer 1. Delegated switches pass on, at every call, the low 16 bits of
//   ZELUILevelManager's answer.
// - ReadEnvValue tests any variable afresh: 1 when defined (whatever its value), else 0.
#pragma once

#include "ZELSurfacicResourcesInitExport.h"

class ZELUnicodeString;

class ZELSrmEnvValueManager {
 public:
  ZEL_SURFACIC_API ZELSrmEnvValueManager& operator=(const ZELSrmEnvValueManager& other);

  ZEL_SURFACIC_API static short ReadEnvValue(const ZELUnicodeString& name);

  ZEL_SURFACIC_API static short DEBUG_3DCURVEOFFSET();
  ZEL_SURFACIC_API static short DEBUG_SWEEPVAR();
  ZEL_SURFACIC_API static short ORVANEGI02();
  ZEL_SURFACIC_API static short SWEEPVAR_EDITSECTION();
  ZEL_SURFACIC_API static short KRT_RUN_AS_R18();
  ZEL_SURFACIC_API static short KRT_RUN_AS_R19();
  ZEL_SURFACIC_API static short KRT_2D_VISUALIZATION_MODE();
  ZEL_SURFACIC_API static short KRT_CIRCLE2PTSRADIUSDIRECTION();
  ZEL_SURFACIC_API static short KRT_CRVPAR_GEO_SMOOTH();
  ZEL_SURFACIC_API static short KRT_CTXCOMPASSDIR();
  ZEL_SURFACIC_API static short KRT_ENHANCED_JOIN_DIAGNOSIS();
  ZEL_SURFACIC_API static short KRT_SWEEPTWISTMANAGEMENTIMPROVED();
  ZEL_SURFACIC_API static short KRT_SPLINE_WILSONF();
  ZEL_SURFACIC_API static short KRT_SECTION_PROJECT();
  ZEL_SURFACIC_API static short KRT_SECTION_PROJECT2();
  ZEL_SURFACIC_API static short KRT_SECTION_LOWINT();
  ZEL_SURFACIC_API static short KRT_SECTION_INTERSECTION_COLOR_PROPAGATION();
  ZEL_SURFACIC_API static short KRT_ROUGHOFFSET_NOLIMIT();
  ZEL_SURFACIC_API static short KRT_ContextualFeaturesAggregation();
  ZEL_SURFACIC_API static short KRT_ROUGHOFFSET_THINPARTS();
  ZEL_SURFACIC_API static short KRT_DIST_ANALYSIS_LIGHT();
  ZEL_SURFACIC_API static short KRT_RUN_AS_R20();
  ZEL_SURFACIC_API static short KRT_RUN_AS_R21();
  ZEL_SURFACIC_API static short KRT_RUN_AS_V6_Fill();
  ZEL_SURFACIC_API static short KRT_INPUTSDISPLAY();
  ZEL_SURFACIC_API static short KRT_OGSTOGS_RETAINPICKSTATUS();
  ZEL_SURFACIC_API static short BNQ_FEATUREEXTENSIONWITHVISU();
  ZEL_SURFACIC_API static short KRT_TOOLSOPTIONAUTOEXPANDATOPEN();
  ZEL_SURFACIC_API static short KRT_BOUNDARY_FEATURIZATION();
  ZEL_SURFACIC_API static short DEBUG_KRT_CRVPAR_GEO_SMOOTH();
  ZEL_SURFACIC_API static short DIABOLO_PREVIEW_BEHAVIOR_FOR_PELSKA();
  ZEL_SURFACIC_API static short KRT_CURVEPAR_LAW_REPETITION();
  ZEL_SURFACIC_API static short ZELCompositesHFR18SP2();
  ZEL_SURFACIC_API static short VNR_SWEEP_DEFAULT_CANONICAL_MODE();
  ZEL_SURFACIC_API static short VNR_FILL_CANONICAL_MODE();
  ZEL_SURFACIC_API static short KRT_SILHOUETTE();
};
