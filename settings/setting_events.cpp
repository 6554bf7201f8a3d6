/*
 * Turns a SettingEvent into the name subscribers listen for and dispatches it from a controller.
 * SendEvent asks EventName for the name, which comes from the event's meta-class; MetaClassOf
 * looks that up on first use and keeps it in an atomic slot. The enum value indexes both the name
 * table and the slots, so the two must stay in the same order.
 */
#include "setting_events.h"

#include <atomic>
#include <cstddef>
#include <iterator>

#include "ZELHVLSettings.h"
#include "ZELMetaClass.h"
#include "ZELNotification.h"

namespace zel::settings {
namespace {

struct EventEntry {
  SettingEvent event;
  const char* name;  // the class name, the name getter's name, "Evt"
};

// A new event needs its row at the position of its enumerator, or the build stops at the assertion
// below.
constexpr EventEntry kEvents[] = {
    {SettingEvent::PartEditorMode, "ZELHVLSettingsPartEditorModeEvt"},
    {SettingEvent::WorkOnSupportMode, "ZELHVLSettingsWorkOnSupportModeEvt"},
    {SettingEvent::KeepNoKeepModeCB, "ZELHVLSettingsKeepNoKeepModeCBEvt"},
    {SettingEvent::KeepNoKeepAvailability, "ZELHVLSettingsKeepNoKeepAvailabilityEvt"},
    {SettingEvent::KeepNoKeepUnavailability, "ZELHVLSettingsKeepNoKeepUnavailabilityEvt"},
    {SettingEvent::SectionMode, "ZELHVLSettingsSectionModeEvt"},
    {SettingEvent::SectionSelectiveLoadingMode, "ZELHVLSettingsSectionSelectiveLoadingModeEvt"},
    {SettingEvent::ChangedSettings, "ZELHVLSettingsChangedSettingsEvt"},
};

constexpr bool EntriesInEnumOrder() {
  for (std::size_t i = 0; i < std::size(kEvents); ++i)
    if (static_cast<std::size_t>(kEvents[i].event) != i) return false;
  return true;
}
static_assert(EntriesInEnumOrder(), "kEvents is indexed by SettingEvent");

// Null until the event's first use; never released (the meta-classes belong to the platform).
constinit std::atomic<ZELMetaClass*> metaClasses[std::size(kEvents)] = {};

ZELMetaClass* MetaClassOf(SettingEvent event) noexcept {
  const auto index = static_cast<std::size_t>(event);
  std::atomic<ZELMetaClass*>& slot = metaClasses[index];
  // The acquire load pairs with the release store below, so a thread that finds the pointer also
  // sees what was written before it was published. No lock is taken: threads that meet an empty
  // slot together each do the lookup and store their result.
  if (ZELMetaClass* known = slot.load(std::memory_order_acquire)) return known;
  // Kind 1: a class known by name, derived from the notification base; it extends nothing.
  ZELMetaClass* found = fct_RetrieveMetaObject(kEvents[index].name, TypeOfClass_Implementation,
                                               ZELNotification::MetaObject(), "ZELNull", "ZELSurfacicResources", 20);
  slot.store(found, std::memory_order_release);
  return found;
}

}  // namespace

const char* EventName(SettingEvent event) noexcept { return MetaClassOf(event)->IsA(); }

void SendEvent(ZELHVLSettings& controller, SettingEvent event, ZELNotification* notification) noexcept {
  controller.DispatchCallbacks(EventName(event), notification, &controller);
}

}  // namespace zel::settings
