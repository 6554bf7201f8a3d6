// One run of the tool on one settings repository: the repository as the library opens it,
// the catalogue where it describes that repository, and the shared controller of the library,
// built only when a command needs the application's own accessors.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "repository_layers.h"
#include "settings_catalogue.h"

class ZELHVLSettings;
class ZELSettingRepository;

namespace zelsettings {

// The repository the application keeps its settings in, and the one the catalogue describes.
inline constexpr const char* kApplicationRepository = "Velmora";

class Session {
 public:
  // Opens the repository of that name; null when the name is not valid, with the library's
  // reason in problem. Problems in its files (bad lines) are reported unless quiet.
  static std::unique_ptr<Session> Open(const std::string& name, bool quiet, std::string& problem);

  ZELSettingRepository& repository() const { return *repository_; }
  bool HasCatalogue() const { return catalogued_; }
  // The catalogue's entry for key, or null (always null for another repository).
  const zel::settings::CatalogueEntry* Catalogued(std::string_view key) const;

  // The library's shared controller, or null for a repository other than the application's.
  // Building it materialises the catalogue's defaults in memory, as the application does at
  // start; inspect the layers (key_state.h) first, so that they show the files as they are.
  ZELHVLSettings* Controller();

  // The repository's layers as the library found them (read once).
  const std::vector<Layer>& Layers();

 private:
  Session(ZELSettingRepository* repository, bool catalogued) : repository_(repository), catalogued_(catalogued) {}
  ZELSettingRepository* repository_;
  bool catalogued_;
  std::vector<Layer> layers_;
  bool layersRead_ = false;
};

}  // namespace zelsettings
