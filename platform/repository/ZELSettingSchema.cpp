/*
 * Holds one parsed declaration file and answers lookups into it. ParseFile and ParseInstalledFile
 * read a whole file into memory and hand it to ParseText, the one place that swaps state_: it has
 * Make build a complete new state and deletes the old one afterwards, so a call that fails leaves
 * the schema as it was. Make ties each ZELSettingDeclaration to its entry in the state and to the
 * schema, which is why those handles end with the next successful parse. Before the first parse
 * state_ is null, and the getters answer with empty text, zero or null.
 */
#include "ZELSettingSchema.h"

#include <cstring>
#include <new>

#include "ZELSettingDiagnostics.h"
#include "ZELSettingStatus.h"
#include "ZELUnicodeString.h"
#include "settings_declaration_state.h"
#include "settings_file_format.h"
#include "settings_file_reader.h"
#include "settings_locations.h"

std::unique_ptr<ZELSettingSchemaState> ZELSettingSchemaState::Make(std::string file, std::string_view text,
                                                                   const ZELSettingSchema* schema) {
  auto state = std::make_unique<ZELSettingSchemaState>();
  state->file = std::move(file);
  state->parsed = zel::settings::ParseDeclarations(text);
  // The declarations move out into the state's own records; the repository, module, problems and
  // completeness stay in parsed, where the getters read them.
  std::vector<zel::settings::KeyDeclaration> parsed = std::move(state->parsed.declarations);
  state->parsed.declarations.clear();
  // Sized once, before a handle takes an element's address below: growing this vector later could
  // move its elements and leave the handles pointing at freed memory.
  state->declarations.resize(parsed.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    ZELSettingDeclarationState& d = state->declarations[i];
    d.declaration = std::move(parsed[i]);
    const zel::settings::Value& defaults = d.declaration.defaults;
    // A key without a default keeps an empty defaultText: Size = short gives "", not "short".
    if (defaults.count() > 0) zel::settings::AppendValueText(d.defaultText, defaults);
    defaults.ForEachString([&](std::string_view one) { d.defaultStrings.emplace_back(one); });
    d.limitsText = zel::settings::LimitsText(d.declaration);
  }
  state->handles.reserve(state->declarations.size());
  for (std::size_t i = 0; i < state->declarations.size(); ++i) {
    // The reserve above lets emplace_back run without reallocating, so it cannot throw between the
    // new and the vector's taking ownership, which would leak the handle.
    state->handles.emplace_back(new ZELSettingDeclaration(&state->declarations[i], schema));
    // Handles are appended in the order of declarations, so one index i serves both vectors.
    state->byKey.emplace(state->declarations[i].declaration.key, i);
  }
  return state;
}

ZELSettingSchema::ZELSettingSchema() noexcept : state_(nullptr) {}

ZELSettingSchema::~ZELSettingSchema() { delete state_; }

long ZELSettingSchema::ParseText(const char* text, long length, const char* name) noexcept {
  if (length < 0 || (!text && length > 0)) return ZELSettingStatus_BadArgument;
  try {
    auto state =
        ZELSettingSchemaState::Make(name ? name : "", {text ? text : "", static_cast<std::size_t>(length)}, this);
    // Make may throw, so the old state goes only once the new one stands. By then name and text
    // have been used, so name may even be the pointer GetFile returned.
    delete state_;
    state_ = state.release();
    return ZELSettingStatus_Ok;
  } catch (const std::bad_alloc&) {
    return ZELSettingStatus_NoMemory;
  }
}

long ZELSettingSchema::ParseFile(const char* path, ZELUnicodeString* error) noexcept {
  if (!path) return ZELSettingStatus_BadArgument;
  try {
    std::string text;
    zel::io::SteadyRead read = zel::io::ReadWholeFile(zel::io::PosixEnv(), path, text);
    if (read.result != zel::io::ReadResult::Ok) {
      if (error) *error = read.result == zel::io::ReadResult::Missing ? "no such file" : std::strerror(read.error);
      return ZELSettingStatus_Failed;
    }
    return ParseText(text.data(), static_cast<long>(text.size()), path);
  } catch (const std::bad_alloc&) {
    return ZELSettingStatus_NoMemory;
  }
}

long ZELSettingSchema::ParseInstalledFile(const char* name, ZELUnicodeString* error) noexcept {
  // Without '/', name adds a single component to each folder's path.
  if (!name || !*name || std::strchr(name, '/')) return ZELSettingStatus_BadArgument;
  try {
    std::vector<std::string> folders = zel::settings::DeclarationFolders(zel::io::PosixEnv());
    for (const std::string& folder : folders) {
      const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
      std::string text;
      zel::io::SteadyRead read = zel::io::ReadWholeFile(zel::io::PosixEnv(), path, text);
      // Only a missing file sends the search on; one that exists but cannot be read ends it with
      // an error instead of giving way to a namesake in a later folder.
      if (read.result == zel::io::ReadResult::Missing) continue;
      if (read.result != zel::io::ReadResult::Ok) {
        if (error) *error = (path + ": " + std::strerror(read.error)).c_str();
        return ZELSettingStatus_Failed;
      }
      return ParseText(text.data(), static_cast<long>(text.size()), path.c_str());
    }
    if (error) *error = (std::string("no declaration folder holds ") + name).c_str();
    return ZELSettingStatus_Failed;
  } catch (const std::bad_alloc&) {
    return ZELSettingStatus_NoMemory;
  }
}

const char* ZELSettingSchema::GetFile() const noexcept { return state_ ? state_->file.c_str() : ""; }
const char* ZELSettingSchema::GetRepository() const noexcept { return state_ ? state_->parsed.repository.c_str() : ""; }
const char* ZELSettingSchema::GetSwitchClass() const noexcept {
  return state_ ? state_->parsed.switchClass.c_str() : "";
}
const char* ZELSettingSchema::GetModule() const noexcept { return state_ ? state_->parsed.module.c_str() : ""; }
int ZELSettingSchema::IsComplete() const noexcept { return state_ && state_->parsed.complete ? 1 : 0; }

long ZELSettingSchema::GetProblemCount() const noexcept {
  return state_ ? static_cast<long>(state_->parsed.problems.size()) : 0;
}

int ZELSettingSchema::GetProblemLine(long index) const noexcept {
  // GetProblemCount is 0 without a state, so this check also guards the dereference of state_
  // below.
  if (index < 0 || index >= GetProblemCount()) return 0;
  return state_->parsed.problems[static_cast<std::size_t>(index)].line;
}

const char* ZELSettingSchema::GetProblemReason(long index) const noexcept {
  if (index < 0 || index >= GetProblemCount()) return nullptr;
  return state_->parsed.problems[static_cast<std::size_t>(index)].reason.c_str();
}

void ZELSettingSchema::ReportProblems() const noexcept {
  for (long i = 0; i < GetProblemCount(); ++i) {
    try {
      std::string message = state_->file + ":" + std::to_string(GetProblemLine(i)) + ": " + GetProblemReason(i);
      ZELReportDiagnostic(message.c_str());
    } catch (const std::bad_alloc&) {
      ZELReportDiagnostic(GetProblemReason(i));  // without its place, rather than not at all
    }
  }
}

long ZELSettingSchema::GetDeclarationCount() const noexcept {
  return state_ ? static_cast<long>(state_->handles.size()) : 0;
}

const ZELSettingDeclaration* ZELSettingSchema::GetDeclaration(long index) const noexcept {
  if (index < 0 || index >= GetDeclarationCount()) return nullptr;
  return state_->handles[static_cast<std::size_t>(index)].get();
}

const ZELSettingDeclaration* ZELSettingSchema::FindDeclaration(const char* key) const noexcept {
  if (!state_ || !key) return nullptr;
  auto at = state_->byKey.find(std::string_view(key));
  return at == state_->byKey.end() ? nullptr : state_->handles[at->second].get();
}
