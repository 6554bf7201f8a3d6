#include "ZELSettingFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "ZELUnicodeString.h"
#include "admin_file_edit.h"
#include "settings_file_format.h"
#include "settings_file_io.h"
#include "settings_file_reader.h"
#include "settings_file_replace.h"
#include "settings_layer_report.h"
#include "settings_repository_state.h"
#include "test_seam_points.h"

using zel::settings::FileKind;
using zel::settings::ParseVisitor;
using zel::settings::Value;

namespace {

class CallbackVisitor : public ParseVisitor {
 public:
  CallbackVisitor(ZELSettingFile::EntryVisitor onEntry, ZELSettingFile::BadLineVisitor onBad, void* context)
      : onEntry_(onEntry), onBad_(onBad), context_(context) {}
  void Entry(std::string_view key, Value&& value, bool locked, int line) override {
    if (!onEntry_) return;
    std::string k(key), text;
    zel::settings::AppendValueText(text, value);
    onEntry_(k.c_str(), text.c_str(), locked, line, context_);
  }
  void BadLine(int line, std::string reason) override {
    if (onBad_) onBad_(line, reason.c_str(), context_);
  }

 private:
  ZELSettingFile::EntryVisitor onEntry_;
  ZELSettingFile::BadLineVisitor onBad_;
  void* context_;
};

// One line's parse: its key, value and lock, when it is a good entry line.
struct LineEntry {
  bool good = false;
  std::string key;
  std::string valueText;
  bool locked = false;
  std::string reason;
};

class SingleLine : public ParseVisitor {
 public:
  LineEntry entry;
  void Entry(std::string_view key, Value&& value, bool locked, int) override {
    entry.good = true;
    entry.key = key;
    zel::settings::AppendValueText(entry.valueText, value);
    entry.locked = locked;
  }
  void BadLine(int, std::string reason) override { entry.reason = std::move(reason); }
};

LineEntry ParseLine(const std::string& line) {
  SingleLine visitor;
  zel::settings::ParseSettingsText(line, FileKind::Admin, visitor);
  return visitor.entry;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// What ends the lines of text: "\r" before each '\n' when its first line ends so (a file written
// on another system), else nothing. Lines an edit writes end as the file's do.
std::string CarriageReturnOf(const std::string& text) {
  std::size_t end = text.find('\n');
  return end != std::string::npos && end > 0 && text[end - 1] == '\r' ? "\r" : "";
}

// The lines of an admin file that hold key: its good lines (0-based) and the bad lines that
// name it (1-based, with their reasons).
struct KeyLines {
  std::vector<std::size_t> good;
  std::vector<LineEntry> goodEntries;
  std::vector<std::pair<int, std::string>> bad;
  std::string cr;  // "\r" in a file whose lines end in CR LF: the lines an edit writes end so too
};

KeyLines FindKey(const std::vector<std::string>& lines, const std::string& key) {
  KeyLines found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineEntry entry = ParseLine(lines[i]);
    if (entry.good && entry.key == key) {
      found.good.push_back(i);
      found.goodEntries.push_back(std::move(entry));
    } else if (!entry.good && zel::settings::KeyNamedBy(lines[i]) == key) {
      found.bad.emplace_back(static_cast<int>(i + 1), entry.reason);
    }
  }
  return found;
}

// "KEY is not set in PATH", with the bad lines that name it: they are skipped, so they set nothing.
std::string NotSet(const std::string& key, const char* path, const KeyLines& found) {
  std::string message = key + " is not set in " + path;
  for (const auto& [line, reason] : found.bad)
    message += "; line " + std::to_string(line) + " names it but is skipped (" + reason + ")";
  return message;
}

// Edits the lines of keys in the admin file with edit(lines, key index, where the key stands,
// its outcome), key after key on the same lines, reading and rewriting the file once under its
// lock: one atomic edit. creates: a missing file (and folder) is made; otherwise the first key
// must stand in the file, and a later key that does not is passed over.
template <class Edit>
long EditFile(const char* path, const std::vector<std::string>& keys, bool creates,
              ZELSettingFile::EditOutcome* outcomes, ZELUnicodeString& error, Edit edit) {
  try {
    for (const std::string& key : keys)
      if (!zel::settings::IsValidKey(key)) {
        error = "invalid key";
        return 1;
      }
    if (!path || keys.empty()) {
      error = "invalid key";
      return 1;
    }
    // The administrator's edits go through the system's own calls, and wait for a file's lock as
    // a save does.
    zel::io::Env& env = zel::io::PosixEnv();
    const std::string file = path;
    const std::string absent = keys[0] + " is not set in " + path + ": there is no such file";
    struct stat info;
    if (!creates && env.Lstat(path, &info) < 0 && errno == ENOENT) {
      error = absent.c_str();  // and no folder is made for it
      return 1;
    }
    std::string::size_type slash = file.find_last_of('/');
    if (creates && slash != std::string::npos && slash > 0 &&
        zel::settings::MakeAdminFolders(env, file.substr(0, slash)) < 0) {
      error = ("cannot create the folder " + file.substr(0, slash) + ": " + std::strerror(errno)).c_str();
      return 1;
    }
    std::string failure;
    if (!zel::settings::MayReplaceAdminFile(env, file, failure)) {  // said plainly before anything is touched
      error = failure.c_str();
      return 1;
    }
    std::vector<ZELSettingFile::EditOutcome> done(keys.size());
    auto rewrite = [&](const std::string* current, std::string& out, std::string& problem) {
      if (!current && !creates) {
        problem = absent;
        return false;
      }
      std::vector<std::string> lines = current ? SplitLines(*current) : std::vector<std::string>();
      const std::string cr = current ? CarriageReturnOf(*current) : "";
      // A last line without its end gets the file's end, as every line is written with one.
      if (!lines.empty() && !current->ends_with('\n') && !lines.back().ends_with('\r')) lines.back() += cr;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        done[k] = {};
        KeyLines found = FindKey(lines, keys[k]);
        found.cr = cr;
        if (!creates && found.good.empty()) {  // nothing to remove or unlock
          if (k > 0) continue;
          problem = NotSet(keys[k], path, found);
          return false;
        }
        for (const LineEntry& entry : found.goodEntries) done[k].wasLocked |= entry.locked ? 1 : 0;
        if (!edit(lines, k, found, done[k], problem)) return false;
      }
      for (const std::string& line : lines) out += line + "\n";
      return true;
    };
    const auto wait = zel::seams::SaveLockWait(zel::settings::kLockWait);
    const zel::settings::Status edited =
        zel::settings::EditFileContent(env, wait, file, rewrite, zel::settings::AdminEditOptions(env, file));
    if (!edited.ok()) {
      error = edited.reason().c_str();
      return 1;
    }
    if (outcomes)
      for (std::size_t k = 0; k < keys.size(); ++k) outcomes[k] = done[k];
    return 0;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return 1;
  }
}

// The keys of a call, or none when one is null.
std::vector<std::string> KeysOf(int count, const char* const* keys) {
  std::vector<std::string> list;
  for (int i = 0; keys && i < count; ++i) {
    if (!keys[i]) return {};
    list.emplace_back(keys[i]);
  }
  return list;
}

std::string LineList(const std::vector<std::size_t>& lines) {
  std::string list;
  for (std::size_t i = 0; i < lines.size(); ++i)
    list += (i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ") + std::to_string(lines[i] + 1);
  return list;
}

}  // namespace

long ZELSettingFile::Parse(const char* path, int adminFile, EntryVisitor onEntry, BadLineVisitor onBad, void* context,
                           ZELUnicodeString& error) {
  try {
    if (!path) {
      error = "no file given";
      return 1;
    }
    std::string text;
    zel::io::SteadyRead read = zel::io::ReadWholeFile(zel::io::PosixEnv(), path, text);
    switch (read.result) {
      case zel::io::ReadResult::Ok: break;
      case zel::io::ReadResult::Missing: error = "no such file"; return 1;
      case zel::io::ReadResult::Failed: error = std::strerror(read.error); return 1;
    }
    return ParseText(text.data(), static_cast<long>(text.size()), adminFile, onEntry, onBad, context, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return 1;
  }
}

long ZELSettingFile::ParseText(const char* text, long length, int adminFile, EntryVisitor onEntry, BadLineVisitor onBad,
                               void* context, ZELUnicodeString& error) {
  try {
    if (length < 0 || (!text && length > 0)) {
      error = "no text given";
      return 1;
    }
    CallbackVisitor visitor(onEntry, onBad, context);
    zel::settings::ParseSettingsText(std::string_view(text ? text : "", static_cast<std::size_t>(length)),
                                     adminFile ? FileKind::Admin : FileKind::User, visitor);
    return 0;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return 1;
  }
}

long ZELSettingFile::FormatValue(const char* type, const char* const* words, int count, ZELUnicodeString& valueText,
                                 ZELUnicodeString& error) {
  try {
    if (!type || count < 0 || (count > 0 && !words)) {
      error = "no type or values given";
      return 1;
    }
    std::string typeName(type);
    if (typeName != "int" && typeName != "short" && typeName != "double" && typeName != "string") {
      error = ("unknown type '" + zel::settings::Printable(typeName) + "' (int, short, double or string)").c_str();
      return 1;
    }
    // Build a line of the file's own syntax and let the one parser judge it.
    std::string line = "K = " + typeName;
    for (int i = 0; i < count; ++i) {
      if (!words[i]) {
        error = "missing value";
        return 1;
      }
      line += ' ';
      if (typeName == "string") {
        zel::settings::AppendQuoted(line, words[i]);
      } else {
        if (!*words[i] || std::strpbrk(words[i], " \t\r\n")) {
          error = ("bad number '" + zel::settings::Printable(words[i]) + "'").c_str();
          return 1;
        }
        line += words[i];
      }
    }
    LineEntry entry = ParseLine(line);
    if (!entry.good || entry.locked) {
      error = entry.reason.empty() ? "not a value" : entry.reason.c_str();
      return 1;
    }
    valueText = entry.valueText.c_str();
    return 0;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return 1;
  }
}

long ZELSettingFile::SetAdminEntries(const char* path, int count, const char* const* keys,
                                     const char* const* valueTexts, int lock, EditOutcome* outcomes,
                                     ZELUnicodeString& error) {
  bool locked = false;  // the first key's lock after its edit: the others get the same
  return EditFile(path, KeysOf(count, keys), true, outcomes, error,
                  [&](std::vector<std::string>& lines, std::size_t k, const KeyLines& found, EditOutcome& done,
                      std::string& problem) {
                    const char* key = keys[k];
                    const char* valueText = valueTexts ? valueTexts[k] : nullptr;
                    if (!valueText) {
                      problem = "no value given";
                      return false;
                    }
                    if (found.good.size() > 1) {
                      // Which of them did the administrator mean? Only the first counts now.
                      problem = std::string(key) + " is set on lines " + LineList(found.good) + " of " + path +
                                "; only the first counts: remove the key (every line) and set it again";
                      return false;
                    }
                    if (!found.bad.empty()) {
                      // Skipped now, but a line of the key all the same: once fixed, the key would
                      // stand on two lines.
                      for (const auto& [line, reason] : found.bad)
                        problem += std::string(path) + ":" + std::to_string(line) + ": " + key +
                                   " stands on a bad line, which is skipped (" + reason + "); ";
                      problem += std::string("fix or remove ") + (found.bad.size() == 1 ? "it" : "them") +
                                 ", so that the key stands on one line, and set it again";
                      return false;
                    }
                    if (k == 0) locked = lock == KeepLock ? done.wasLocked != 0 : lock != Unlock;
                    std::string line = std::string(key) + " = " + valueText + (locked ? " locked" : "");
                    if (line.size() + found.cr.size() + 1 > zel::settings::kMaxLineBytes) {
                      problem = "the line of " + std::string(key) + " would be longer than the " +
                                std::to_string(zel::settings::kMaxLineBytes >> 20) +
                                " MiB that a settings file's line may hold, so no reader would take it";
                      return false;
                    }
                    LineEntry check = ParseLine(line);
                    if (!check.good) {
                      problem = check.reason;
                      return false;
                    }
                    if (check.locked != locked) {
                      problem = "the value text holds 'locked'; ask for the lock instead";
                      return false;
                    }
                    if (found.good.empty()) {
                      lines.push_back(line + found.cr);
                      done.line = static_cast<int>(lines.size());
                    } else {
                      lines[found.good[0]] = line + found.cr;
                      done.line = static_cast<int>(found.good[0] + 1);
                    }
                    done.lines = 1;
                    done.locked = locked ? 1 : 0;
                    return true;
                  });
}

long ZELSettingFile::RemoveAdminEntries(const char* path, int count, const char* const* keys, EditOutcome* outcomes,
                                        ZELUnicodeString& error) {
  return EditFile(
      path, KeysOf(count, keys), false, outcomes, error,
      [&](std::vector<std::string>& lines, std::size_t, const KeyLines& found, EditOutcome& done, std::string&) {
        // Every line of the key: a duplicate left behind would come into force.
        for (std::size_t i = found.good.size(); i > 0; --i)
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found.good[i - 1]));
        done.lines = static_cast<int>(found.good.size());
        return true;
      });
}

long ZELSettingFile::UnlockAdminEntries(const char* path, int count, const char* const* keys, EditOutcome* outcomes,
                                        ZELUnicodeString& error) {
  return EditFile(
      path, KeysOf(count, keys), false, outcomes, error,
      [&](std::vector<std::string>& lines, std::size_t k, const KeyLines& found, EditOutcome& done, std::string&) {
        for (std::size_t i = 0; i < found.good.size(); ++i) {
          if (!found.goodEntries[i].locked) continue;
          lines[found.good[i]] = std::string(keys[k]) + " = " + found.goodEntries[i].valueText + found.cr;
          ++done.lines;
        }
        done.line = static_cast<int>(found.good[0] + 1);
        return true;
      });
}

long ZELSettingFile::SetAdminEntry(const char* path, const char* key, const char* valueText, int lock,
                                   EditOutcome* outcome, ZELUnicodeString& error) {
  return SetAdminEntries(path, 1, &key, &valueText, lock, outcome, error);
}

long ZELSettingFile::RemoveAdminEntry(const char* path, const char* key, EditOutcome* outcome,
                                      ZELUnicodeString& error) {
  return RemoveAdminEntries(path, 1, &key, outcome, error);
}

long ZELSettingFile::UnlockAdminEntry(const char* path, const char* key, EditOutcome* outcome,
                                      ZELUnicodeString& error) {
  return UnlockAdminEntries(path, 1, &key, outcome, error);
}

long ZELSettingFile::EditAdminEntry(const char* path, const char* key, const char* valueText, int locked,
                                    ZELUnicodeString& error) {
  if (!valueText) return RemoveAdminEntry(path, key, nullptr, error);
  return SetAdminEntry(path, key, valueText, locked ? Lock : Unlock, nullptr, error);
}

long ZELSettingFile::UnlockAdminEntry(const char* path, const char* key, ZELUnicodeString& error) {
  return UnlockAdminEntry(path, key, nullptr, error);
}
