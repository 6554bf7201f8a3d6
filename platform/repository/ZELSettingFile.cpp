#include "ZELSettingFile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "ZELUnicodeString.h"
#include "settings_file_format.h"
#include "settings_file_io.h"
#include "settings_repository_state.h"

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

// Edits the key's line of the admin file with edit(lines, index of the key's line or -1), reading
// and rewriting the file under its lock.
template <class Edit>
long EditFile(const char* path, const char* key, ZELUnicodeString& error, Edit edit) {
  try {
    if (!path || !key || !zel::settings::IsValidKey(key)) {
      error = "invalid key";
      return 1;
    }
    std::string failure;
    auto rewrite = [&](const std::string* current, std::string& out, std::string& problem) {
      std::vector<std::string> lines = current ? SplitLines(*current) : std::vector<std::string>();
      int found = -1;
      for (std::size_t i = 0; i < lines.size() && found < 0; ++i) {
        LineEntry entry = ParseLine(lines[i]);
        if (entry.good && entry.key == key) found = static_cast<int>(i);
      }
      if (!edit(lines, found, problem)) return false;
      for (const std::string& line : lines) out += line + "\n";
      return true;
    };
    if (zel::settings::EditFileContent(path, rewrite, failure) != 0) {
      error = failure.c_str();
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return 1;
  }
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
    switch (zel::io::ReadWholeFile(path, text, nullptr)) {
      case zel::io::ReadResult::Ok: break;
      case zel::io::ReadResult::Missing: error = "no such file"; return 1;
      case zel::io::ReadResult::Failed: error = std::strerror(errno); return 1;
    }
    CallbackVisitor visitor(onEntry, onBad, context);
    zel::settings::ParseSettingsText(text, adminFile ? FileKind::Admin : FileKind::User, visitor);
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
        Value one = Value::Strings(std::vector<std::string_view>{words[i]}.data(), 1);
        std::string quoted;
        zel::settings::AppendValueText(quoted, one);
        line += quoted.substr(std::strlen("string "));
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

long ZELSettingFile::EditAdminEntry(const char* path, const char* key, const char* valueText, int locked,
                                    ZELUnicodeString& error) {
  return EditFile(path, key, error, [&](std::vector<std::string>& lines, int found, std::string& problem) {
    if (!valueText) {
      if (found < 0) {
        problem = std::string(key) + " is not set in " + path;
        return false;
      }
      lines.erase(lines.begin() + found);
      return true;
    }
    std::string line = std::string(key) + " = " + valueText + (locked ? " locked" : "");
    LineEntry check = ParseLine(line);
    if (!check.good) {
      problem = check.reason;
      return false;
    }
    if (check.locked != (locked != 0)) {
      problem = "the value text holds 'locked'; ask for the lock instead";
      return false;
    }
    if (found >= 0)
      lines[static_cast<std::size_t>(found)] = line;
    else
      lines.push_back(line);
    return true;
  });
}

long ZELSettingFile::UnlockAdminEntry(const char* path, const char* key, ZELUnicodeString& error) {
  return EditFile(path, key, error, [&](std::vector<std::string>& lines, int found, std::string& problem) {
    if (found < 0) {
      problem = std::string(key) + " is not set in " + path;
      return false;
    }
    LineEntry entry = ParseLine(lines[static_cast<std::size_t>(found)]);
    lines[static_cast<std::size_t>(found)] = std::string(key) + " = " + entry.valueText;
    return true;
  });
}
