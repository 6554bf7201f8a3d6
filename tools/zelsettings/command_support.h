// What several commands share: opening the repository, judging a key, checking locks, saving.
// Each helper throws a Failure with the status the problem calls for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "key_state.h"
#include "tool_status.h"

class ZELSettingBatch;

namespace zelsettings {

// The repository of that name; a usage error when the name is not valid.
std::unique_ptr<Session> OpenSession(const std::string& repository, bool quiet = false);
// A usage error unless key is written as a settings key.
void RequireValidKey(const std::string& key);
// The key's state; a usage error when neither the catalogue nor any layer knows it.
KeyState InspectKnown(Session& session, const std::string& key);
// Refused when the library would refuse a write of key (a lock: "KEY is locked by FILE:LINE").
void RequireWritable(Session& session, const std::string& key);
// Commits and saves the user's layer; refused when the save fails (the library says why).
void SaveOrFail(Session& session);
// After a setter that saves by itself: refused when that save failed (the library said why), as
// the changes it could not write are still pending.
void RequireSaved(Session& session);
// The words as a value of type for key; a usage error naming key when they are not.
Value ValueOrUsage(const std::string& key, ValueType type, const std::vector<std::string>& words);
// A usage error when count values cannot be stored under a catalogue key of that count
// (1 value, exactly 3, or any number for a list of any length).
void RequireCount(const std::string& key, const zel::settings::CatalogueEntry& entry, std::size_t count);
// Adds a write of value under key to batch, through its typed writes; non-zero when refused.
long AddToBatch(ZELSettingBatch& batch, const std::string& key, const Value& value);

}  // namespace zelsettings
