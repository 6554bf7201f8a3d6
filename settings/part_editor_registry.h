// The part editors that are on: one list of ids for the whole process, each id at most once,
// not persisted. Every int is a valid id. Safe from several threads; the lock is held only
// inside these calls, so callers may notify subscribers (who may call back) afterwards.
#pragma once

namespace zel::settings {

bool IsPartEditorOn(int id) noexcept;
// True when the id was off and is now on; false (and nothing changes) when it was already on,
// or when the list had no memory to grow.
bool SwitchPartEditorOn(int id) noexcept;
// True when the id was on and is now off; false (and nothing changes) when it was already off.
bool SwitchPartEditorOff(int id) noexcept;

}  // namespace zel::settings
