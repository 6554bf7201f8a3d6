/*
 * Parses one text as an admin file and as a user file, and returns the first broken property as a
 * message, or an empty string. A collector turns parser callbacks into plain lists of entries and
 * bad lines, noting ordering and reason problems as they arrive. Each parse is then compared with
 * the general parser's result, and the two kinds with each other. Last, the admin entries are
 * written out, parsed again and written once more. The order matters: the comparison of the two
 * kinds relies on the ascending line numbers established first.
 */
#include "settings_text_check.h"

#include <string_view>
#include <vector>

#include "settings_file_format.h"

namespace zel::fuzz {

namespace {

using settings::FileKind;
using settings::Value;

struct Entry {
  std::string key;
  Value value;
  bool locked;
  int line;
};

struct Parsed {
  std::vector<Entry> entries;
  std::vector<std::pair<int, std::string>> bad;
  std::string problem;  // order of lines, unprintable reasons
};

// Inside this class the name Entry means the callback, which hides the struct of the same name, so
// the code here builds entries from a braced list.
class Collector : public settings::ParseVisitor {
 public:
  Parsed result;
  void Entry(std::string_view key, Value&& value, bool locked, int line) override {
    Next(line);
    result.entries.push_back({std::string(key), std::move(value), locked, line});
  }
  void BadLine(int line, std::string reason) override {
    Next(line);
    // Only the first problem is kept; later ones do not overwrite it.
    if (reason.empty() && result.problem.empty()) result.problem = "empty reason at line " + std::to_string(line);
    // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 text, are not negative and
    // mistaken for control bytes.
    for (unsigned char c : reason)
      if ((c < 0x20 || c == 0x7F) && result.problem.empty())
        result.problem = "control byte in the reason for line " + std::to_string(line);
    result.bad.emplace_back(line, std::move(reason));
  }

 private:
  void Next(int line) {
    if (line <= last_ && result.problem.empty())
      result.problem = "line " + std::to_string(line) + " reported after line " + std::to_string(last_);
    last_ = line;
  }
  int last_ = 0;
};

Parsed Parse(std::string_view text, FileKind kind) {
  Collector collector;
  settings::ParseSettingsText(text, kind, collector);
  // A member of a local is not moved implicitly on return, so without std::move the lists would be
  // copied.
  return std::move(collector.result);
}

Parsed ParseEveryLineInFull(std::string_view text, FileKind kind) {
  Collector collector;
  settings::ParseSettingsTextWithoutFastPath(text, kind, collector);
  return std::move(collector.result);
}

bool ValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    std::size_t length;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // i is below n here, so the subtraction cannot wrap; a sequence cut off by the end of the text
    // is refused.
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Indexed by sequence length; the first two slots are never used. E0 80 80 decodes to 0, below
    // 0x800, so it is refused as overlong; ED A0 80 gives the surrogate 0xD800 and F4 90 80 80
    // gives 0x110000, both refused as well.
    static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string Describe(const Entry& e) {
  std::string text;
  settings::AppendEntryLine(text, e.key, e.value, e.locked);
  return "'" + settings::Printable(text) + "' from line " + std::to_string(e.line);
}

std::string Written(const std::vector<Entry>& entries) {
  std::string text(settings::kFileHeader);
  for (const Entry& e : entries) settings::AppendEntryLine(text, e.key, e.value, e.locked);
  return text;
}

// The fast path for lines as they are written must read every text exactly as the general
// parser does: the same entries, values to the bit, and the same bad lines with the same reasons.
std::string CompareWithGeneralParser(std::string_view text, FileKind kind, const Parsed& parsed) {
  Parsed general = ParseEveryLineInFull(text, kind);
  const char* name = kind == FileKind::User ? "user" : "admin";
  // Runs to the end of the longer list, so a missing or an extra entry is reported, and the list
  // that still has index i is the one described.
  for (std::size_t i = 0; i < parsed.entries.size() || i < general.entries.size(); ++i) {
    if (i == parsed.entries.size()) return std::string(name) + " parse misses " + Describe(general.entries[i]);
    if (i == general.entries.size()) return std::string(name) + " parse adds " + Describe(parsed.entries[i]);
    const Entry& a = parsed.entries[i];
    const Entry& b = general.entries[i];
    if (a.key != b.key || a.value != b.value || a.locked != b.locked || a.line != b.line)
      return std::string(name) + " parse reads " + Describe(a) + " where the general parser reads " + Describe(b);
  }
  if (parsed.bad != general.bad) {
    // Finds the first difference; when one list is a prefix of the other, i is the end of the
    // shorter one, which is described as "nothing".
    std::size_t i = 0;
    while (i < parsed.bad.size() && i < general.bad.size() && parsed.bad[i] == general.bad[i]) ++i;
    auto describe = [](const std::vector<std::pair<int, std::string>>& bad, std::size_t at) {
      return at < bad.size() ? "line " + std::to_string(bad[at].first) + ": " + bad[at].second : std::string("nothing");
    };
    return std::string(name) + " parse reports " + describe(parsed.bad, i) + " where the general parser reports " +
           describe(general.bad, i);
  }
  return {};
}

}  // namespace

std::string CheckSettingsText(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Parsed admin = Parse(text, FileKind::Admin);
  if (!admin.problem.empty()) return "admin parse: " + admin.problem;
  Parsed user = Parse(text, FileKind::User);
  if (!user.problem.empty()) return "user parse: " + user.problem;
  for (auto [kind, parsed] : {std::pair{FileKind::Admin, &admin}, std::pair{FileKind::User, &user}})
    if (std::string problem = CompareWithGeneralParser(text, kind, *parsed); !problem.empty()) return problem;

  // The user parse is the admin parse with every locked line turned bad.
  std::size_t u = 0, b = 0;
  for (const Entry& e : admin.entries) {
    if (e.locked) {
      while (b < user.bad.size() && user.bad[b].first < e.line) ++b;
      if (b == user.bad.size() || user.bad[b].first != e.line)
        return "a user file accepts the locked entry " + Describe(e);
      continue;
    }
    if (u == user.entries.size() || user.entries[u].line != e.line || user.entries[u].key != e.key ||
        user.entries[u].value != e.value || user.entries[u].locked)
      return "the user parse differs from the admin parse at " + Describe(e);
    ++u;
  }
  if (u != user.entries.size())
    return "the user parse accepts a line the admin parse refuses: " + Describe(user.entries[u]);
  // Every user entry was matched to an admin entry, so the subtraction cannot wrap and gives the
  // number of locked entries. With 5 admin entries, 2 of them locked, and 1 bad line, the user
  // parse must have 3 bad lines. Reasons are not compared.
  if (user.bad.size() != admin.bad.size() + (admin.entries.size() - user.entries.size()))
    return "the user parse has other bad lines than the admin parse's and its locked lines";

  // Starts from the admin entries because they include the locked ones, so the lock is tested in
  // the round trip too.
  std::string written = Written(admin.entries);
  if (!ValidUtf8(written)) return "written text is not valid UTF-8: " + settings::Printable(written);
  Parsed again = Parse(written, FileKind::Admin);
  if (!again.bad.empty())
    return "written entries do not read back: line " + std::to_string(again.bad[0].first) + ": " + again.bad[0].second +
           " in '" + settings::Printable(written) + "'";
  if (again.entries.size() != admin.entries.size())
    return "written " + std::to_string(admin.entries.size()) + " entries, read back " +
           std::to_string(again.entries.size());
  for (std::size_t i = 0; i < again.entries.size(); ++i) {
    const Entry& before = admin.entries[i];
    const Entry& after = again.entries[i];
    if (after.key != before.key || after.value != before.value || after.locked != before.locked ||
        after.line != static_cast<int>(i) + 2)
      return "the entry " + Describe(before) + " reads back as " + Describe(after);
  }
  if (Written(again.entries) != written) return "writing the read-back entries gives other text";
  return {};
}

}  // namespace zel::fuzz
