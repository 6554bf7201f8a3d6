// The statuses of the settings repository's calls (ZELSettingRepository, ZELSettingBatch), which
// return them as long. A call that changes or would change a repository and does not succeed says
// why on the diagnostic sink (ZELSettingDiagnostics.h), except where its reason needs no message
// (a locked key given its locked value), and the calling thread can ask for that reason
// afterwards: ZELSettingRepository::GetLastFailure.
#pragma once

enum ZELSettingStatus : long {
  ZELSettingStatus_Ok = 0,
  ZELSettingStatus_NoValue = 1,         // a read of a key that holds none (DescribeEntry: no entry in that layer)
  ZELSettingStatus_Failed = 1,          // a save, or a refresh that could not read a file
  ZELSettingStatus_BadArgument = 2,     // a null key, array or entry, a negative count, an invalid key
  ZELSettingStatus_NotConvertible = 3,  // stored values that do not convert to the asked type
  ZELSettingStatus_Refused = 4,         // a locked key; a save under another name, of a watching process
                                        // or of a user file that is an admin layer's
  ZELSettingStatus_NoMemory = 5,        // nothing was stored or changed
  ZELSettingStatus_TooLong = 6,         // a value too long for a line of the settings file
  ZELSettingStatus_NotAsDeclared = 7,   // a value its key's declaration does not allow: type, count or limits
};
