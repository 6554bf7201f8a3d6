// The declarations of one repository's keys (ZELSettingDeclaration.h): every declaration file of
// its declaration folders whose .repository is the repository's name, read through its Env.
// - Folders are taken in order, each one's *.schema files in name order; a file name that an
//   earlier folder has already is hidden (a development copy on $ZEL_SCHEMA_PATH stands for the
//   installed one). A key declared again is reported, and its first declaration counts.
// - A file that cannot be read and a file's bad lines are reported with its path (and line);
//   what the other files declare still counts. A folder that does not exist is no problem.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZELSettingDeclaration.h"
#include "ZELSettingSchema.h"
#include "settings_declaration_state.h"
#include "settings_declarations.h"
#include "settings_env.h"

namespace zel::settings {

struct RepositoryDeclarations {
  std::vector<std::unique_ptr<ZELSettingSchema>> files;
  std::vector<const ZELSettingDeclaration*> sorted;  // by key
  std::unordered_map<std::string_view, const ZELSettingDeclaration*> byKey;
  bool complete = false;  // one of its files says that they declare every key it holds

  const ZELSettingDeclaration* Find(std::string_view key) const noexcept {
    auto found = byKey.find(key);
    return found == byKey.end() ? nullptr : found->second;
  }
};

// Throws std::bad_alloc only.
std::unique_ptr<RepositoryDeclarations> LoadDeclarations(io::Env& env, const std::vector<std::string>& folders,
                                                         std::string_view repository);

// What a declaration says of its key, for the rules that judge a value (settings_declarations.h).
inline const KeyDeclaration& RulesOf(const ZELSettingDeclaration& declaration) noexcept {
  return ZELSettingDeclarationAccess::StateOf(declaration).declaration;
}

// "FILE:LINE" of a declaration's key.
std::string PlaceOf(const ZELSettingDeclaration& declaration);

}  // namespace zel::settings
