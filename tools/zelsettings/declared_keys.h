// What the repository's declarations (ZELSettingDeclaration.h) say of a key, as the commands show
// and use it: its type and default as the tool's values, where it is declared, the record that
// every --json output carries, the check of a value against it (the library's rule, asked), and
// the declared name nearest to a misspelt one.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "session.h"
#include "setting_value.h"

class ZELSettingDeclaration;

namespace zelsettings {

// The repository's declaration of key, or null.
const ZELSettingDeclaration* DeclarationOf(const Session& session, const std::string& key);

ValueType DeclaredType(const ZELSettingDeclaration& declaration);
// The declared default; nullopt for a key declared without one.
std::optional<Value> DeclaredDefault(const ZELSettingDeclaration& declaration);
// "/usr/share/zel/schemas/ExampleModule.schema:6".
std::string DeclaredPlace(const ZELSettingDeclaration& declaration);
// "one value", "3 values", "a list of any length".
std::string CountText(const ZELSettingDeclaration& declaration);

// {"module", "summary", "description", "type", "count" (null: any length), "default" (array or
// null), "limits": {"min", "max", "choices": [{"name", "value"}]} or null, "limitsText" or null,
// "file", "line"}; null for no declaration.
nlohmann::ordered_json DeclarationJson(const ZELSettingDeclaration* declaration);

// Why value does not keep to the declaration, as the library judges it; "" when it does.
std::string DeclarationProblem(const ZELSettingDeclaration& declaration, const Value& value);
// A usage error (exit 2) naming the key, its limits and its declaration when value does not keep to it.
void RequireDeclaredValue(const ZELSettingDeclaration& declaration, const Value& value);

// The declared key nearest to key when one is close enough to be a misspelling of it (a few
// letters added, dropped, changed or in another case); "" when none is.
std::string NearestDeclared(const Session& session, const std::string& key);

}  // namespace zelsettings
