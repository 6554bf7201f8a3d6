// The controller's catalogue and the declaration file that describes it for the tool, the
// library and administrators: the same keys in the same order, each with the same type, count
// and default, a summary and a description, and no limits (the controller stores any value of
// a key's type).
#include <gtest/gtest.h>

#include <string>

#include "ZELSettingSchema.h"
#include "ZELUnicodeString.h"
#include "settings_catalogue.h"

namespace {

using zel::settings::CatalogueEntry;
using zel::settings::kCatalogue;
using zel::settings::SettingType;

ZELSettingType DeclaredType(SettingType type) {
  switch (type) {
    case SettingType::Int: return ZELSettingType_Int;
    case SettingType::Short: return ZELSettingType_Short;
    case SettingType::Double: return ZELSettingType_Double;
    case SettingType::String: break;
  }
  return ZELSettingType_String;
}

// What the declaration of entry says otherwise than the catalogue; empty when they agree.
std::string Disagreement(const CatalogueEntry& entry, const ZELSettingDeclaration& d) {
  if (std::string(d.GetKey()) != entry.key) return std::string("declared ") + d.GetKey() + " in its place";
  if (d.GetType() != DeclaredType(entry.type)) return std::string("declared ") + d.GetTypeName();
  if (d.GetCount() != entry.count) return "declared with count " + std::to_string(d.GetCount());
  if ((d.GetDefaultCount() > 0) != entry.hasDefault)
    return entry.hasDefault ? "declared without a default" : "declared with a default";
  for (long i = 0; entry.hasDefault && i < d.GetDefaultCount(); ++i) {
    if (entry.type == SettingType::String) {
      if (std::string(d.GetDefaultString(i)) != entry.texts[static_cast<std::size_t>(i)])
        return std::string("declared default ") + d.GetDefaultText();
    } else {
      double value = 0;
      if (d.GetDefaultNumber(i, value) != 0 || value != entry.number)
        return std::string("declared default ") + d.GetDefaultText();
    }
  }
  double limit = 0;
  if (d.GetMinimum(limit) == 0 || d.GetMaximum(limit) == 0 || d.GetChoiceCount() != 0)
    return std::string("declared with limits ") + d.GetLimitsText();
  if (!*d.GetSummary() || !*d.GetDescription()) return "declared without a summary or a description";
  return {};
}

TEST(CatalogueDeclaration, DeclaresEveryCatalogueKeyAsTheControllerHoldsIt) {
  ZELSettingSchema schema;
  ZELUnicodeString error;
  const std::string file = ZEL_SOURCE_DIR "/settings/ZELSurfacicResourcesInit.schema";
  ASSERT_EQ(0, schema.ParseFile(file.c_str(), &error)) << error.ConvertToChar();
  EXPECT_EQ(0, schema.GetProblemCount()) << schema.GetProblemLine(0) << ": " << schema.GetProblemReason(0);
  EXPECT_STREQ("Velmora", schema.GetRepository());
  EXPECT_STREQ("ZELSurfacicResourcesInit", schema.GetModule());
  EXPECT_EQ(1, schema.IsComplete());
  ASSERT_EQ(static_cast<long>(kCatalogue.size()), schema.GetDeclarationCount());
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
    const ZELSettingDeclaration* d = schema.GetDeclaration(static_cast<long>(i));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("", Disagreement(kCatalogue[i], *d)) << kCatalogue[i].key << " (line " << d->GetLine() << ")";
  }
}

}  // namespace
