// check: validates settings files line by line as the library reads them (file_check.h) and
// reports every bad line as "file:line: reason", so that editors and scripts can jump to it; for
// the layers of the repository also what keeps an admin layer from applying as meant: a folder
// that does not exist or is relative, permissions that let others change it; and across the
// layers, lists and sizes that disagree as the application resolves them, or locks on one key of
// a pair only (pair_check.h); in every file, entries outside their key's declaration and, where
// the repository's declarations are complete, keys that none declares, with the nearest declared
// name. With --json, one record per file and the pairs' problems.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <nlohmann/json.hpp>

#include "ZELSettingFile.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "command_support.h"
#include "commands.h"
#include "file_check.h"
#include "key_report.h"
#include "pair_check.h"
#include "path_parts.h"

namespace zelsettings {

namespace {

using zel::settings::FolderOf;

struct FileToCheck {
  std::string path;
  bool admin;
  bool required;                 // named on the command line: a missing file is a failure
  const Layer* layer = nullptr;  // the repository's layer of that file, if it is one
};

// What check found in one file.
struct FileReport {
  FileToCheck file;
  int state = ZELSettingRepository::LayerFileMissing;
  std::string reason;  // why it cannot be read
  std::vector<BadLine> bad;
  std::vector<DeclarationMismatch> declared;  // entries the declarations do not allow
  std::string unsafe;
  std::vector<std::string> problems;  // of its folder
};

// Problems of an admin layer's folder: relative (it depends on where the application starts), or
// missing when a variable named it (a typo, or a share that is not mounted).
std::vector<std::string> FolderProblems(const Layer& layer) {
  std::vector<std::string> problems;
  if (layer.kind == LayerKind::User) return problems;
  const std::string folder = FolderOf(layer.file);
  if (layer.file.empty() || layer.file.front() != '/')
    problems.push_back("the admin folder " + folder +
                       " is relative: what it names depends on the folder the application starts in");
  struct stat info;
  if (!layer.builtIn && stat(folder.c_str(), &info) != 0)
    problems.push_back("the admin folder " + folder + " does not exist");
  return problems;
}

FileReport CheckFile(const Session& session, const FileToCheck& file) {
  FileReport report;
  report.file = file;
  if (file.layer) {
    report.unsafe = file.layer->unsafe;
    report.problems = FolderProblems(*file.layer);
  }
  // A user file the library does not read as the user's (it is an admin file) is not judged as one.
  if (file.layer && file.layer->kind == LayerKind::User &&
      file.layer->state == ZELSettingRepository::LayerFileUnreadable) {
    report.reason = file.layer->reason;
    report.state = ZELSettingRepository::LayerFileUnreadable;
    return report;
  }
  struct stat info;
  if (stat(file.path.c_str(), &info) != 0 && errno == ENOENT) {
    report.reason = "no such file";
    return report;
  }
  FileCheck check(session, report.bad, &report.declared);
  ZELUnicodeString error;
  if (ZELSettingFile::Parse(file.path.c_str(), file.admin, &FileCheck::OnEntry, &FileCheck::OnBad, &check, error) !=
      0) {
    report.reason = error.ConvertToChar();
    report.state = ZELSettingRepository::LayerFileUnreadable;
    return report;
  }
  check.Finish();
  report.state = ZELSettingRepository::LayerFileRead;
  return report;
}

// A file that cannot be read, or one named on the command line that does not exist.
bool Unreadable(const FileReport& report) {
  return report.state == ZELSettingRepository::LayerFileUnreadable ||
         (report.file.required && report.state == ZELSettingRepository::LayerFileMissing);
}

nlohmann::ordered_json ReportJson(const FileReport& report) {
  auto optional = [](bool has, auto value) { return has ? nlohmann::ordered_json(value) : nlohmann::ordered_json(); };
  const Layer* layer = report.file.layer;
  nlohmann::ordered_json json;
  json["path"] = report.file.path;
  json["layer"] = optional(layer != nullptr, layer ? KindName(layer->kind) : "");
  json["index"] = optional(layer && layer->index >= 0, layer ? layer->index : 0);
  json["admin"] = report.file.admin;
  json["state"] = FileStateName(report.state);
  json["reason"] = optional(!report.reason.empty(), report.reason);
  json["badLines"] = nlohmann::ordered_json::array();
  for (const BadLine& bad : report.bad) json["badLines"].push_back({{"line", bad.line}, {"reason", bad.reason}});
  json["declarations"] = nlohmann::ordered_json::array();
  for (const DeclarationMismatch& d : report.declared)
    json["declarations"].push_back(
        {{"line", d.line}, {"key", d.key}, {"reason", d.reason}, {"nearest", optional(!d.nearest.empty(), d.nearest)}});
  json["unsafe"] = optional(!report.unsafe.empty(), report.unsafe);
  json["problems"] = report.problems;
  return json;
}

void PrintText(const FileReport& report) {
  const std::string& path = report.file.path;
  for (const std::string& problem : report.problems) std::cout << path << ": " << problem << '\n';
  if (!report.unsafe.empty())
    std::cout << path
              << (report.file.layer && report.file.layer->kind == LayerKind::Mandatory ? ": the lockdown is not safe: "
                                                                                       : ": others can change it: ")
              << report.unsafe << '\n';
  if (Unreadable(report)) ReportError(path + ": " + report.reason);
  // In line order, whatever found them.
  std::vector<BadLine> lines = report.bad;
  for (const DeclarationMismatch& d : report.declared) lines.push_back({d.line, d.reason});
  std::stable_sort(lines.begin(), lines.end(), [](const BadLine& a, const BadLine& b) { return a.line < b.line; });
  for (const BadLine& line : lines) std::cout << path << ':' << line.line << ": " << line.reason << '\n';
}

}  // namespace

ExitStatus RunCheck(const std::string& repository, const CheckRequest& request) {
  // Quiet: the library's own reports of bad lines would repeat what check prints.
  std::unique_ptr<Session> session = OpenSession(repository, true);
  const std::vector<Layer>& layers = session->Layers();
  auto layerOf = [&](const std::string& path) -> const Layer* {
    for (const Layer& layer : layers)
      if (layer.file == path) return &layer;
    return nullptr;
  };
  std::vector<FileToCheck> files;
  for (const std::string& path : request.files) {
    const Layer* layer = layerOf(path);
    files.push_back({path, request.admin || (layer && layer->kind != LayerKind::User), true, layer});
  }
  if (request.files.empty())
    for (const Layer& layer : layers) files.push_back({layer.file, layer.kind != LayerKind::User, false, &layer});

  std::vector<FileReport> reports;
  int bad = 0, problems = 0, checked = 0;
  for (const FileToCheck& file : files) {
    FileReport report = CheckFile(*session, file);
    checked += report.state == ZELSettingRepository::LayerFileRead;
    bad += static_cast<int>(report.bad.size());
    problems += static_cast<int>(report.problems.size() + report.declared.size()) + (report.unsafe.empty() ? 0 : 1) +
                (Unreadable(report) ? 1 : 0);
    reports.push_back(std::move(report));
  }
  // Pairs only when the layers themselves are checked: a file named on its own has no layers.
  const std::vector<std::string> pairs = request.files.empty() ? PairProblems(*session) : std::vector<std::string>();
  problems += static_cast<int>(pairs.size());
  const ExitStatus status = bad || problems ? kRefused : kSuccess;
  if (request.json) {
    nlohmann::ordered_json document;
    document["files"] = nlohmann::ordered_json::array();
    for (const FileReport& report : reports) document["files"].push_back(ReportJson(report));
    document["pairs"] = pairs;
    document["badLines"] = bad;
    document["problems"] = problems;
    PrintJson(document);
    return status;
  }
  for (const FileReport& report : reports) PrintText(report);
  for (const std::string& pair : pairs) std::cout << pair << '\n';
  std::cout << checked << (checked == 1 ? " file" : " files") << " checked, " << bad
            << (bad == 1 ? " bad line" : " bad lines") << ", " << problems << (problems == 1 ? " problem" : " problems")
            << '\n';
  return status;
}

}  // namespace zelsettings
