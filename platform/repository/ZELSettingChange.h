// One key whose resolved state (value, origin or lock) changed when the repository read its files
// again (ZELSettingRepository::Refresh), or that this process changed while the file changed it
// too (a conflict). The texts belong to the repository and are valid during the visit only.
#pragma once

#include "ZELSettingInfo.h"

struct ZELSettingChange {
  const char* key;
  const char* value;        // as a settings file writes it ("double 0.01"); null: the key has no value now
  ZELSettingOrigin origin;  // where the value comes from now
  int locked;               // 1 when an admin layer locks the key now
  const char* file;         // the file and line the value comes from now (null and 0: none)
  int line;
  const char* changedFile;  // the file whose change made the change: an admin file or the user file
  int conflict;             // 1: this process changed the key too and has not saved; its value stays
  const char* fileValue;    // for a conflict: what the file holds ("no entry" when it removed the key)
  int layer;                // the layer the value comes from now: an admin layer's number (most
                            // authoritative 0), -1 the user's, -3 none (ZELSettingRepository's numbering)
};

typedef void (*ZELSettingChangeVisitor)(const ZELSettingChange& change, void* context);
