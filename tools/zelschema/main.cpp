// zelschema: the build's checker of declaration files and maker of their typed accessors, on the
// settings library's own parser (ZELSettingSchema.h).
//   zelschema check FILE...                              every bad line, as FILE:LINE: reason
//   zelschema header FILE --output HEADER [--namespace NS]   check, then write the accessors
// Exit status: 0 good; 1 a file that cannot be read, holds a bad line or makes no header; 2 usage.
// Messages go to standard error, each starting "zelschema: ", a place in a file as FILE:LINE.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZELSettingDiagnostics.h"
#include "ZELSettingSchema.h"
#include "ZELUnicodeString.h"
#include "cpp_text.h"
#include "schema_header.h"

namespace {

constexpr const char* kUsage =
    "usage: zelschema check FILE...\n"
    "       zelschema header FILE --output HEADER [--namespace NAME::SPACE]\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "zelschema: %s\n%s", problem, kUsage);
  return 2;
}

void Report(const char* file, int line, const char* reason) {
  std::fprintf(stderr, "zelschema: %s:%d: %s\n", file, line, reason);
}

// The library's messages, a file's problems among them ("FILE:LINE: reason"), as this program's.
void ToStandardError(const char* message, void*) { std::fprintf(stderr, "zelschema: %s\n", message); }

// Reads file into schema; false, after saying why, when it cannot be read or holds problems.
bool Check(ZELSettingSchema& schema, const char* file) {
  ZELUnicodeString error;
  long status = schema.ParseFile(file, &error);
  if (status != 0) {
    std::fprintf(stderr, "zelschema: %s: cannot be read: %s\n", file,
                 status == 1 ? error.ConvertToChar() : "out of memory");
    return false;
  }
  schema.ReportProblems();
  return schema.GetProblemCount() == 0;
}

// Replaces path with text, through a temporary file beside it, so that a failed write leaves
// no half header for the build to take as made.
bool WriteFile(const std::string& path, const std::string& text) {
  std::string temporary = path + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out && std::fclose(out) != 0) written = false;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::fprintf(stderr, "zelschema: %s: cannot be written: %s\n", path.c_str(), std::strerror(errno));
  std::remove(temporary.c_str());
  return false;
}

int Header(int argc, char** argv) {
  const char* file = nullptr;
  std::string output, nameSpace;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if ((option == "--output" || option == "--namespace") && i + 1 < argc)
      (option == "--output" ? output : nameSpace) = argv[++i];
    else if (option.starts_with("--") || file)
      return Usage(("unexpected argument '" + option + "'").c_str());
    else
      file = argv[i];
  }
  if (!file || output.empty()) return Usage("header needs a FILE and --output HEADER");
  if (!nameSpace.empty() && !zel::schema::IsQualifiedName(nameSpace))
    return Usage(("'" + nameSpace + "' is not a C++ namespace").c_str());
  ZELSettingSchema schema;
  if (!Check(schema, file)) return 1;
  std::string text;
  std::vector<zel::schema::HeaderProblem> problems;
  // The file's name alone: the header reads the same wherever the sources are.
  std::string name = file;
  name = name.substr(name.rfind('/') + 1);
  if (!zel::schema::MakeHeader(schema, nameSpace.empty() ? zel::schema::DefaultNamespace(schema) : nameSpace, name,
                               text, problems)) {
    for (const auto& [line, reason] : problems) Report(file, line, reason.c_str());
    return 1;
  }
  return WriteFile(output, text) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ZELSetDiagnosticHandler(&ToStandardError, nullptr);
  if (argc < 2) return Usage("no command given");
  std::string command = argv[1];
  if (command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "header") return Header(argc, argv);
  if (command != "check") return Usage(("unknown command '" + command + "'").c_str());
  if (argc < 3) return Usage("check needs at least one FILE");
  bool good = true;
  for (int i = 2; i < argc; ++i) {
    ZELSettingSchema schema;
    good = Check(schema, argv[i]) && good;
  }
  return good ? 0 : 1;
}
