#include "part_editor_registry.h"

#include <mutex>

#include "ZELRawCollint.h"

namespace zel::settings {
namespace {

// The only object the library constructs at load; the lock needs no construction.
ZELRawCollint registry(0);
constinit std::mutex registryLock;

}  // namespace

bool IsPartEditorOn(int id) noexcept {
  std::lock_guard<std::mutex> hold(registryLock);
  return registry.Locate(id, 1) != 0;
}

bool SwitchPartEditorOn(int id) noexcept {
  std::lock_guard<std::mutex> hold(registryLock);
  if (registry.Locate(id, 1) != 0) return false;
  return registry.Append(id) != 0;  // 0: no memory to grow, and the list is as it was
}

bool SwitchPartEditorOff(int id) noexcept {
  std::lock_guard<std::mutex> hold(registryLock);
  if (registry.Locate(id, 1) == 0) return false;
  registry.RemoveValue(id);
  return true;
}

}  // namespace zel::settings
