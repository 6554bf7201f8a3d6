// What several commands share: opening the repository, judging a key, saving, and failing with
// the library's reason when it refused or failed a change. Each helper throws a Failure with the
// status the problem calls for.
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
// Refused, with the library's reason for its last failed change (GetLastFailure; nothing more
// when the library reported it already), else with fallback.
[[noreturn]] void FailAsTheLibrarySays(const std::string& fallback);
// Refused as above when a change of the library failed since ClearLastFailure (the writes of a
// controller's setter, and the save of one that saves).
void RequireNoFailure(const std::string& fallback);
// Commits and saves the user's layer; refused when the save fails (the library says why).
void SaveOrFail(Session& session);
// The words as a value of type for key; a usage error naming key when they are not.
Value ValueOrUsage(const std::string& key, ValueType type, const std::vector<std::string>& words);
// A usage error for a list's size key, which only its list's setter writes (the catalogue's KeptBy).
void RequireOwnSetter(const std::string& key, const zel::settings::CatalogueEntry& entry);
// A usage error when count values cannot be stored under a catalogue key of that count
// (1 value, exactly 3, or any number for a list of any length).
void RequireCount(const std::string& key, const zel::settings::CatalogueEntry& entry, std::size_t count);
// Adds a write of value under key to batch, through its typed writes; non-zero when refused.
long AddToBatch(ZELSettingBatch& batch, const std::string& key, const Value& value);

}  // namespace zelsettings
