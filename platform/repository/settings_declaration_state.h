// What ZELSettingSchema and ZELSettingDeclaration hold behind their pointers: a file's parsed
// declarations, with the texts the public calls hand out as C strings.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZELSettingDeclaration.h"
#include "settings_declarations.h"

struct ZELSettingDeclarationState {
  zel::settings::KeyDeclaration declaration;
  std::string defaultText;                  // "double 0.001"; "" without a default
  std::vector<std::string> defaultStrings;  // a string key's defaults, each NUL-terminated
  std::string limitsText;
};

struct ZELSettingSchemaState {
  std::string file;
  zel::settings::DeclarationFile parsed;  // its declarations are moved into declarations
  std::vector<ZELSettingDeclarationState> declarations;
  std::vector<std::unique_ptr<ZELSettingDeclaration>> handles;  // one per declaration, same order
  std::unordered_map<std::string_view, std::size_t> byKey;

  // Takes what parsing text found, for schema. Throws std::bad_alloc only.
  static std::unique_ptr<ZELSettingSchemaState> Make(std::string file, std::string_view text,
                                                     const ZELSettingSchema* schema);
};

// What a declaration holds, for the library's own code.
struct ZELSettingDeclarationAccess {
  static const ZELSettingDeclarationState& StateOf(const ZELSettingDeclaration& declaration) noexcept {
    return *declaration.state_;
  }
};
