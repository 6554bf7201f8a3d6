// list: every key of the catalogue, every declared key (with the module that declares it) and
// every other key any layer holds.
#include <iostream>
#include <nlohmann/json.hpp>

#include "ZELSettingDeclaration.h"
#include "ZELSettingRepository.h"
#include "ZELSettingSchema.h"
#include "command_support.h"
#include "commands.h"
#include "key_report.h"
#include "text_table.h"

namespace zelsettings {

ExitStatus RunList(const std::string& repository, bool json) {
  std::unique_ptr<Session> session = OpenSession(repository);
  // Every layer first: the controller's start-up defaults must not show as the user's values.
  std::vector<KeyState> states;
  for (const std::string& key : KnownKeys(*session)) states.push_back(Inspect(*session, key));

  if (json) {
    nlohmann::ordered_json document;
    document["repository"] = repository;
    document["userFile"] = session->repository().GetUserFilePath();
    document["adminFiles"] = nlohmann::ordered_json::array();  // most authoritative first: the mandatory file
    document["mandatoryFile"] = nullptr;
    for (const Layer& layer : session->Layers()) {
      if (layer.kind == LayerKind::User) continue;
      document["adminFiles"].push_back(layer.file);
      if (layer.kind == LayerKind::Mandatory) document["mandatoryFile"] = layer.file;
    }
    document["settings"] = nlohmann::ordered_json::array();
    for (const KeyState& state : states)
      document["settings"].push_back(KeyRecord(state, CurrentValue(*session, state)));
    PrintJson(document);
    return kSuccess;
  }

  TextTable table;
  table.Add({"KEY", "TYPE", "VALUE", "DEFAULT", "ORIGIN", "LOCK", "MODULE"});
  for (const KeyState& state : states) {
    const char* module = state.declaration ? state.declaration->GetSchema().GetModule() : "";
    table.Add({state.key, TypeLabel(state), ValueCell(CurrentValue(*session, state)), ValueCell(DefaultValue(state)),
               OriginCell(state), state.winner == Winner::Lock ? "locked" : "",
               state.declaration && !*module ? "-" : module});
  }
  table.Print(std::cout);
  return kSuccess;
}

}  // namespace zelsettings
