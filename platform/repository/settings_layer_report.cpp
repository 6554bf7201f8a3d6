/*
 * Turns what reading a settings file found into a report: bad lines paired with the key each
 * names, and the ownership and mode bits that let others change an admin file. SkippedLineLog
 * keeps a cursor into the piece being parsed, so Piece must come before the lines reported from
 * it. NoteAdminLayer stores the outcome and, for a file that was read, its UnsafePermissions text,
 * which for a mandatory file also goes to the diagnostics.
 */
#include "settings_layer_report.h"

#include <mutex>
#include <set>

#include "account_names.h"
#include "path_parts.h"
#include "settings_file_format.h"
#include "settings_file_io.h"
#include "settings_repository_state.h"

namespace zel::settings {

namespace {

bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

void Judge(const std::string& what, const struct stat& info, bool mandatory, std::vector<std::string>& reasons) {
  if (mandatory && info.st_uid != 0) reasons.push_back(what + " is owned by " + UserName(info.st_uid) + ", not root");
  // One reason at most comes from the mode: 0666 gives only "everyone", while 0664 with group
  // 65534 names the group if mandatory.
  if (info.st_mode & S_IWOTH)
    reasons.push_back(what + " is writable by everyone");
  else if (mandatory && (info.st_mode & S_IWGRP) && info.st_gid != 0)
    reasons.push_back(what + " is writable by the group " + GroupName(info.st_gid));
}

// Mandatory files already reported as unsafe by this process.
void ReportUnsafeOnce(const std::string& path, const std::string& unsafe) {
  // Never freed, so both outlive static destruction and a load during exit can still use them.
  static std::mutex* lock = new std::mutex;
  static std::set<std::string>* reported = new std::set<std::string>;
  {
    std::lock_guard<std::mutex> guard(*lock);
    // Returning here also releases the lock; a new path is reported after the block, with the
    // mutex no longer held.
    if (!reported->insert(path).second) return;
  }
  Report("the mandatory settings " + path + " are applied, but the lockdown is not safe: " + unsafe +
         "; only root may own and write the mandatory folder and its files");
}

}  // namespace

std::string_view KeyNamedBy(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  std::size_t start = 0;
  while (start < line.size() && IsBlankByte(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !IsBlankByte(line[end]) && line[end] != '=' && line[end] != '\r') ++end;
  std::string_view key = line.substr(start, end - start);
  return IsValidKey(key) ? key : std::string_view();
}

void SkippedLineLog::Piece(std::string_view text, int firstLine) {
  text_ = text;
  offset_ = 0;
  firstLine_ = lineAtOffset_ = firstLine;
}

void SkippedLineLog::Add(int line, const std::string& reason) {
  std::string_view key;
  if (line >= firstLine_) {
    if (line < lineAtOffset_) offset_ = 0, lineAtOffset_ = firstLine_;
    while (lineAtOffset_ < line && offset_ < text_.size()) {
      std::size_t end = text_.find('\n', offset_);
      offset_ = end == std::string_view::npos ? text_.size() : end + 1;
      ++lineAtOffset_;
    }
    // On a last line without a newline, find gives npos and substr stops at the end of the text.
    if (lineAtOffset_ == line && offset_ < text_.size())
      key = KeyNamedBy(text_.substr(offset_, text_.find('\n', offset_) - offset_));
  }
  // The key is copied because the view points into the piece, whose memory may be reused.
  skipped_.push_back({line, std::string(key), reason});
}

std::string UnsafePermissions(io::Env& env, const std::string& path, const struct stat& file, bool mandatory) {
  std::vector<std::string> reasons;
  Judge(path, file, mandatory, reasons);
  const std::string folder = FolderOf(path);
  struct stat info;
  // Whoever can write to the folder can replace the file, so both are judged.
  if (env.Stat(folder.c_str(), &info) == 0) Judge(folder, info, mandatory, reasons);
  std::string joined;
  for (const std::string& reason : reasons) joined += (joined.empty() ? "" : "; ") + reason;
  return joined;
}

void NoteAdminLayer(io::Env& env, LayerReport& report, const std::string& path, LayerFileState state,
                    std::string problem, std::vector<SkippedLine> skipped) {
  report.state = state;
  // Callers may pass a problem text for any state; it is kept only for an unreadable file.
  report.reason = state == LayerFileState::Unreadable ? std::move(problem) : std::string();
  report.skipped = std::move(skipped);
  report.unsafe.clear();
  struct stat file;
  if (state != LayerFileState::Read || env.Stat(path.c_str(), &file) < 0) return;
  const bool mandatory = report.kind == AdminLayerKind::Mandatory;
  report.unsafe = UnsafePermissions(env, path, file, mandatory);
  if (mandatory && !report.unsafe.empty()) ReportUnsafeOnce(path, report.unsafe);
}

}  // namespace zel::settings
