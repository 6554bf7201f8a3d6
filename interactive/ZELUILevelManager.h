// The interactive-interfaces library's user-interface levels, as far as the workbench's
// switches ask them. Each answer is read afresh at every call from its environment variable
// (ZEL_UI_KRT_SECTION_PROJECT, ZEL_UI_KRT_SECTION_PROJECT2): the integer it holds, or 0 when
// it is absent or not an integer.
#pragma once

#include "ZELInteractiveInterfacesExport.h"

class ZEL_INTERACTIVE_API ZELUILevelManager {
 public:
  static int KRT_SECTION_PROJECT();
  static int KRT_SECTION_PROJECT2();
};
