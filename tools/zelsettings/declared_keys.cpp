/*
 * Turns the library's record of a declared key into what the commands print, compare and refuse
 * with. DeclarationOf looks the record up in the session's repository, and most of the other
 * functions read that record without keeping anything of their own. A value to be checked goes to
 * the library as text through DeclarationProblem, and RequireDeclaredValue turns a non-empty
 * answer into a usage error. NearestDeclared walks the whole repository instead and picks the name
 * with the smallest edit distance.
 */
#include "declared_keys.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <vector>

#include "ZELSettingDeclaration.h"
#include "ZELSettingRepository.h"
#include "ZELSettingSchema.h"
#include "ZELUnicodeString.h"
#include "tool_status.h"

namespace zelsettings {

const ZELSettingDeclaration* DeclarationOf(const Session& session, const std::string& key) {
  return session.repository().GetDeclaration(key.c_str());
}

ValueType DeclaredType(const ZELSettingDeclaration& declaration) {
  // A type name that TypeNamed does not know counts as string.
  return TypeNamed(declaration.GetTypeName()).value_or(ZELSettingValueType_String);
}

std::optional<Value> DeclaredDefault(const ZELSettingDeclaration& declaration) {
  if (declaration.GetDefaultCount() == 0) return std::nullopt;
  return DecodeValueText(declaration.GetDefaultText());
}

std::string DeclaredPlace(const ZELSettingDeclaration& declaration) {
  return std::string(declaration.GetSchema().GetFile()) + ":" + std::to_string(declaration.GetLine());
}

std::string CountText(const ZELSettingDeclaration& declaration) {
  const long count = declaration.GetCount();
  if (count == 0) return "a list of any length";
  return count == 1 ? "one value" : std::to_string(count) + " values";
}

nlohmann::ordered_json DeclarationJson(const ZELSettingDeclaration* declaration) {
  if (!declaration) return nullptr;
  const ZELSettingDeclaration& d = *declaration;
  // Empty text becomes null; summary and type bypass this and stay strings even when empty.
  auto text = [](const char* s) { return *s ? nlohmann::ordered_json(s) : nlohmann::ordered_json(nullptr); };
  nlohmann::ordered_json json;
  json["module"] = text(d.GetSchema().GetModule());
  json["summary"] = d.GetSummary();
  json["description"] = text(d.GetDescription());
  json["type"] = d.GetTypeName();
  json["count"] = d.GetCount() ? nlohmann::ordered_json(d.GetCount()) : nlohmann::ordered_json(nullptr);
  std::optional<Value> fallback = DeclaredDefault(d);
  json["default"] = fallback ? ValueJson(*fallback) : nlohmann::ordered_json(nullptr);
  double min = 0, max = 0;
  // The getters return 0 when the limit exists, so a declared minimum of 0 is still told apart
  // from none.
  const bool hasMin = d.GetMinimum(min) == 0, hasMax = d.GetMaximum(max) == 0;
  // One kind of limit is enough for the object: a range of 0.5 to 1000 without choices gives both
  // numbers and an empty choices array.
  if (hasMin || hasMax || d.GetChoiceCount() > 0) {
    nlohmann::ordered_json limits;
    limits["min"] = hasMin ? nlohmann::ordered_json(min) : nlohmann::ordered_json(nullptr);
    limits["max"] = hasMax ? nlohmann::ordered_json(max) : nlohmann::ordered_json(nullptr);
    limits["choices"] = nlohmann::ordered_json::array();
    for (long i = 0; i < d.GetChoiceCount(); ++i) {
      int number = 0;
      const bool named = d.GetChoiceValue(i, number) == 0;
      limits["choices"].push_back(
          {{"name", d.GetChoiceName(i)}, {"value", named ? nlohmann::ordered_json(number) : nlohmann::ordered_json()}});
    }
    json["limits"] = limits;
  } else {
    json["limits"] = nullptr;
  }
  json["limitsText"] = text(d.GetLimitsText());
  json["file"] = d.GetSchema().GetFile();
  json["line"] = d.GetLine();
  return json;
}

std::string DeclarationProblem(const ZELSettingDeclaration& declaration, const Value& value) {
  ZELUnicodeString reason;
  const long status = declaration.CheckValueText(ValueText(value).c_str(), &reason);
  // Running out of memory says nothing about the value, so it must not come back as a breach of
  // the declaration.
  if (status == ZELSettingStatus_NoMemory) throw std::bad_alloc();
  return status == ZELSettingStatus_Ok ? "" : reason.ConvertToChar();
}

void RequireDeclaredValue(const ZELSettingDeclaration& declaration, const Value& value) {
  std::string problem = DeclarationProblem(declaration, value);
  if (problem.empty()) return;
  const std::string limits = declaration.GetLimitsText();
  // The limits are added only when the problem does not quote them already: "0.1 is below its
  // minimum 0.5" lacks "0.5 to 1000" and gets them, while a refused choice that lists every choice
  // does not.
  const bool named = limits.empty() || problem.find(limits) != std::string::npos;
  Fail(kUsage,
       problem + " (" + (named ? "" : "limits " + limits + "; ") + "declared by " + DeclaredPlace(declaration) + ")");
}

namespace {

// Edits (a letter added, dropped or changed) from a to b, letters compared without their case.
std::size_t Distance(const std::string& a, const std::string& b) {
  // One row of the edit-distance table is enough: after round i, row[j] is the distance from the
  // first i letters of a to the first j of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // row[j] still holds the previous round's value here; it is saved because it becomes the
      // diagonal of the next column.
      const std::size_t above = row[j];
      const bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestDeclared(const Session& session, const std::string& key) {
  ZELSettingRepository& repository = session.repository();
  // Close enough: a third of the name's letters, at least two; a name differing in case alone too.
  const std::size_t allowed = std::max<std::size_t>(2, key.size() / 3);
  std::string nearest;
  // One past the limit, so the strict comparison below accepts up to allowed edits and, on a tie,
  // keeps the name declared first. A 7-letter key allows 2 edits, a 14-letter one 4.
  std::size_t best = allowed + 1;
  for (long i = 0; i < repository.GetDeclarationCount(); ++i) {
    const std::string declared = repository.GetDeclarationAt(i)->GetKey();
    const std::size_t distance = Distance(key, declared);
    // The key itself is no suggestion, but a name differing only in case has distance 0 and wins.
    if (declared != key && distance < best) {
      best = distance;
      nearest = declared;
    }
  }
  return nearest;
}

}  // namespace zelsettings
