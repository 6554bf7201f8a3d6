/*
 * Builds a repository's table of key declarations from the schema files in its folders, once, on
 * first use. DeclarationsOf looks at an atomic pointer and takes the loading lock only while that
 * is null; LoadDeclarations then lists, filters and parses the files. The parsed schemas own the
 * declarations, and both the key map and the sorted list point into them, so the table keeps the
 * schemas alive beside them.
 */
#include "settings_repository_declarations.h"

#include <algorithm>
#include <set>

#include "settings_file_reader.h"
#include "settings_repository_state.h"

namespace zel::settings {

namespace {

// The length test comes first so that the suffix position cannot wrap below zero for a short name;
// a bare ".schema" (7 characters, not more than 7) fails it.
bool IsDeclarationFile(const std::string& name) {
  constexpr std::string_view kSuffix = ".schema";
  return name.size() > kSuffix.size() && name[0] != '.' &&
         std::string_view(name).substr(name.size() - kSuffix.size()) == kSuffix;
}

}  // namespace

std::unique_ptr<RepositoryDeclarations> LoadDeclarations(io::Env& env, const std::vector<std::string>& folders,
                                                         std::string_view repository) {
  auto loaded = std::make_unique<RepositoryDeclarations>();
  std::set<std::string> seen;  // file names an earlier folder had
  for (const std::string& folder : folders) {
    std::vector<std::string> names;
    if (env.ListFolder(folder.c_str(), names) != 0) continue;  // none installed there
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // The name is noted before the file is read, so even a file that proves unreadable or
      // another repository's hides its namesakes in later folders.
      if (!IsDeclarationFile(name) || !seen.insert(name).second) continue;
      std::string path = folder;
      if (path.back() != '/') path += '/';
      path += name;
      std::string text;
      io::SteadyRead read = io::ReadWholeFile(env, path, text);
      if (read.result != io::ReadResult::Ok) {
        if (read.result != io::ReadResult::Missing)
          Report("cannot read the declaration file " + path + ": " + ReadProblem(read.error));
        continue;
      }
      // A file that does not name the repository (another's, a file of switches) is not parsed.
      std::string quoted = "\"";
      quoted.append(repository);
      quoted += '"';
      // The quoted name may stand elsewhere in the text, so a hit only earns a parse; the
      // comparison after it decides.
      if (text.find(quoted) == std::string::npos) continue;
      auto file = std::make_unique<ZELSettingSchema>();
      if (file->ParseText(text.data(), static_cast<long>(text.size()), path.c_str()) == ZELSettingStatus_NoMemory)
        throw std::bad_alloc();
      if (file->GetRepository() != repository) continue;
      file->ReportProblems();
      loaded->complete |= file->IsComplete() != 0;
      for (long i = 0; i < file->GetDeclarationCount(); ++i) {
        const ZELSettingDeclaration* declaration = file->GetDeclaration(i);
        auto [at, added] = loaded->byKey.emplace(declaration->GetKey(), declaration);
        if (!added)
          Report(PlaceOf(*at->second) + ": " + Printable(declaration->GetKey()) + " is declared again by " +
                 PlaceOf(*declaration) + "; this declaration counts");
        else
          loaded->sorted.push_back(declaration);
      }
      loaded->files.push_back(std::move(file));
    }
  }
  std::sort(loaded->sorted.begin(), loaded->sorted.end(),
            [](const ZELSettingDeclaration* a, const ZELSettingDeclaration* b) {
              return std::string_view(a->GetKey()) < std::string_view(b->GetKey());
            });
  return loaded;
}

const RepositoryDeclarations& DeclarationsOf(ZELSettingRepositoryState& state) {
  // Pairs with the release store below: a thread that sees the pointer also sees the finished
  // table.
  if (const RepositoryDeclarations* read = state.declarations.load(std::memory_order_acquire)) return *read;
  std::lock_guard<zel::ProcessLock> lock(state.declarationsLoading);
  // Another thread may have loaded them while this one waited. If loading throws, declarationsRead
  // stays null and the next call tries again.
  if (!state.declarationsRead) {
    if (!state.declarationFolders) state.declarationFolders = DeclarationFolders(state.env);
    state.declarationsRead = LoadDeclarations(state.env, *state.declarationFolders, state.name);
    state.declarations.store(state.declarationsRead.get(), std::memory_order_release);
  }
  return *state.declarationsRead;
}

std::string PlaceOf(const ZELSettingDeclaration& declaration) {
  return std::string(declaration.GetSchema().GetFile()) + ":" + std::to_string(declaration.GetLine());
}

}  // namespace zel::settings
