// A knowledge parameter, as far as settings care: its lock status. Other modules implement it;
// the status values are theirs, and the settings controller sets 1 (locked) or 3 (not locked).
#pragma once

#include "ZELBaseUnknown_var.h"

class ZELICkeParm : public ZELBaseUnknown {
 public:
  virtual int GetLockStatus() = 0;
  virtual HRESULT SetLockStatus(int status) = 0;
};

typedef ZELObjectHandle<ZELICkeParm> ZELICkeParm_var;
