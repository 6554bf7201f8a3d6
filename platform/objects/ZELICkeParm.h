// A knowledge parameter, as far as settings care: its lock status. Other modules implement it.
#pragma once

#include "ZELBaseUnknown_var.h"

class ZELICkeParm : public ZELBaseUnknown {
 public:
  virtual int GetLockStatus() = 0;
  virtual HRESULT SetLockStatus(int status) = 0;
};

typedef ZELObjectHandle<ZELICkeParm> ZELICkeParm_var;
