/*
 * Opens one settings repository and hands out what goes with it: catalogue entries, the shared
 * controller and the layers. Open decides once, by name, whether the catalogue applies, and both
 * Catalogued and Controller answer null where it does not. Layers fills its list on the first call
 * and returns the same list afterwards.
 */
#include "session.h"

#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingDiagnostics.h"
#include "ZELSettingRepository.h"

namespace zelsettings {

namespace {

void Collect(const char* message, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(message);
}

}  // namespace

std::unique_ptr<Session> Session::Open(const std::string& name, bool quiet, std::string& problem) {
  // The library reports while it opens; collect that, to pass it on or keep quiet about it.
  std::vector<std::string> messages;
  // The handler writes into a vector local to Open, so it must be replaced before Open returns on
  // either path.
  ZELDiagnosticHandler previous = ZELSetDiagnosticHandler(&Collect, &messages);
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository(name.c_str(), 0, ZELSettingRepository::UserAccess, nullptr);
  ZELSetDiagnosticHandler(previous, nullptr);
  if (!repository) {
    // Two messages "a" and "b" end up as "a; b", appended to whatever problem already held.
    for (const std::string& message : messages) problem += (problem.empty() ? "" : "; ") + message;
    return nullptr;
  }
  if (!quiet)
    for (const std::string& message : messages) ZELReportDiagnostic(message.c_str());
  return std::unique_ptr<Session>(new Session(repository, name == kApplicationRepository));
}

const zel::settings::CatalogueEntry* Session::Catalogued(std::string_view key) const {
  return catalogued_ ? zel::settings::FindEntry(key) : nullptr;
}

ZELHVLSettings* Session::Controller() { return catalogued_ ? ZELHVLSettings::GetHVLSettings() : nullptr; }

const std::vector<Layer>& Session::Layers() {
  if (!layersRead_) {
    layers_ = ReadLayers(*repository_);
    layersRead_ = true;
  }
  return layers_;
}

}  // namespace zelsettings
