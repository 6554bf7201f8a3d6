// switches: the library's 36 feature switches, each with its kind, what it answers from, the
// value of its variable and its answer in this process's environment. A cached switch is on
// whenever its variable is defined, whatever the value (empty or 0 too); an inverted one is on
// unless its variable is defined. With --json, each also has its summary and declaring
// file:line from the switches' installed declaration (null where none is installed).
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "ZELGetEnvValue.h"
#include "ZELSettingDeclaration.h"
#include "ZELSettingSchema.h"

#include "commands.h"
#include "declared_keys.h"
#include "key_report.h"
#include "switch_table.h"
#include "text_table.h"

namespace zelsettings {

namespace {

using zel::switches::SwitchKind;
using zel::switches::SwitchRow;

// The environment variable of a cached switch, the function a delegated switch asks.
std::string Source(const SwitchRow& row) {
  if (row.variable) return row.variable;
  if (row.kind == SwitchKind::Delegated) return std::string("ZELUILevelManager::") + row.getter + "()";
  return "";
}

// The value of the switch's variable in this environment; nullopt when it is not defined (or the
// switch has no variable).
std::optional<std::string> VariableValue(const SwitchRow& row) {
  if (!row.variable) return std::nullopt;
  char* copy = nullptr;
  if (ZELGetEnvValue(row.variable, &copy) != ZEL_ENV_DEFINED || !copy) return std::nullopt;
  std::string value = copy;
  std::free(copy);
  return value;
}

std::string ValueCell(const SwitchRow& row) {
  if (!row.variable) return "";
  std::optional<std::string> value = VariableValue(row);
  return value ? "\"" + *value + "\"" : "(not defined)";
}

}  // namespace

ExitStatus RunSwitches(bool json) {
  if (json) {
    // Their declaration, where it is installed: what each means.
    ZELSettingSchema declarations;
    declarations.ParseInstalledFile("ZELSrmEnvValueManager.schema");
    nlohmann::ordered_json document;
    document["switches"] = nlohmann::ordered_json::array();
    for (const SwitchRow& row : zel::switches::kSwitchTable) {
      nlohmann::ordered_json entry;
      entry["name"] = row.getter;
      const ZELSettingDeclaration* declaration = declarations.FindDeclaration(row.getter);
      entry["summary"] = declaration ? nlohmann::ordered_json(declaration->GetSummary()) : nlohmann::ordered_json();
      entry["declaredBy"] =
          declaration ? nlohmann::ordered_json(DeclaredPlace(*declaration)) : nlohmann::ordered_json(nullptr);
      entry["kind"] = zel::switches::KindName(row.kind);
      entry["variable"] = row.variable ? nlohmann::ordered_json(row.variable) : nlohmann::ordered_json(nullptr);
      std::optional<std::string> value = VariableValue(row);
      entry["defined"] = value.has_value();
      entry["value"] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
      entry["delegate"] =
          row.kind == SwitchKind::Delegated ? nlohmann::ordered_json(Source(row)) : nlohmann::ordered_json(nullptr);
      entry["answer"] = row.answer();
      document["switches"].push_back(entry);
    }
    PrintJson(document);
    return kSuccess;
  }
  TextTable table;
  table.Add({"SWITCH", "KIND", "ANSWER", "FROM", "VALUE"});
  for (const SwitchRow& row : zel::switches::kSwitchTable)
    table.Add({row.getter, std::string(zel::switches::KindName(row.kind)), std::to_string(row.answer()), Source(row),
               ValueCell(row)});
  table.Print(std::cout);
  return kSuccess;
}

}  // namespace zelsettings
