// describe: what the declaration of a key says of it: its summary and description, type, count,
// default and limits, and the module and file that declare it. An undeclared key is a usage
// error that names the nearest declared key. --choices prints only the values it allows, one per
// line (for the completion).
#include <iostream>
#include <nlohmann/json.hpp>

#include "ZELSettingDeclaration.h"
#include "ZELSettingSchema.h"
#include "command_support.h"
#include "commands.h"
#include "declared_keys.h"
#include "key_report.h"
#include "text_table.h"

namespace zelsettings {

ExitStatus RunDescribe(const std::string& repository, const std::string& key, DescribeOutput output) {
  std::unique_ptr<Session> session = OpenSession(repository);
  RequireValidKey(key);
  const ZELSettingDeclaration* declaration = DeclarationOf(*session, key);
  if (!declaration) {
    const std::string nearest = NearestDeclared(*session, key);
    Fail(kUsage, key + " is not declared" + (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
  }
  const ZELSettingDeclaration& d = *declaration;
  if (output == DescribeOutput::Choices) {
    // What the completion offers as values: the strings allowed, or the numbers named.
    for (long i = 0; i < d.GetChoiceCount(); ++i) {
      int number = 0;
      if (d.GetChoiceValue(i, number) == 0)
        std::cout << number << '\n';
      else
        std::cout << d.GetChoiceName(i) << '\n';
    }
    return kSuccess;
  }
  if (output == DescribeOutput::Json) {
    nlohmann::ordered_json document;
    document["key"] = key;
    document["declaration"] = DeclarationJson(declaration);
    PrintJson(document);
    return kSuccess;
  }
  const std::string module = d.GetSchema().GetModule();
  std::optional<Value> fallback = DeclaredDefault(d);
  const std::string limits = d.GetLimitsText();
  const std::string description = d.GetDescription();
  std::cout << key << ": " << d.GetSummary() << '\n';
  if (!description.empty()) std::cout << description << '\n';
  TextTable table;
  table.Add({"type:", d.GetTypeName()});
  table.Add({"count:", CountText(d)});
  table.Add({"default:", fallback ? ValueCell(fallback) : "none (readers keep their own)"});
  table.Add({"limits:", limits.empty() ? "none" : limits});
  table.Add({"module:", module.empty() ? "-" : module});
  table.Add({"declared by:", DeclaredPlace(d)});
  table.Print(std::cout);
  return kSuccess;
}

}  // namespace zelsettings
