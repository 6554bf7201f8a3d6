// list: every catalogue key and every other stored key, with type, value, default, origin and
// lock; one JSON document for scripts, an aligned table for people; and listing writes nothing.
#include <nlohmann/json.hpp>
#include <set>

#include "settings_catalogue.h"
#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

class ListTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    WriteFile(CompanyFile(),
              "# company policy\nAxisLineVisuOption = short -3 locked\nCompany.Only = string \"\xC3\xA9t\xC3\xA9\"\n");
    WriteFile(SiteFile(), "WorkOnSupportHSpacing = double 50\n");
    WriteFile(UserFile(), "AxisLineVisuOption = short 4\nTMDeviation = double 0.01\nUser.Only = int 1 2\n");
  }
};

nlohmann::json Record(const nlohmann::json& document, const std::string& key) {
  for (const auto& record : document.at("settings"))
    if (record.at("key") == key) return record;
  ADD_FAILURE() << key << " is not listed";
  return nlohmann::json::object();
}

TEST_F(ListTest, JsonListsEveryCatalogueKeyAndEveryStoredKeyOnce) {
  nlohmann::json document = nlohmann::json::parse(RunExpecting(0, {"list", "--json"}).out);
  std::multiset<std::string> listed;
  for (const auto& record : document.at("settings")) listed.insert(record.at("key").get<std::string>());
  std::multiset<std::string> expected{"Company.Only", "User.Only"};
  for (const auto& entry : zel::settings::kCatalogue) expected.insert(entry.key);
  EXPECT_EQ(expected, listed);
  EXPECT_EQ(UserFile(), document.at("userFile"));
  EXPECT_EQ((nlohmann::json{MandatoryFile(), CompanyFile(), SiteFile()}), document.at("adminFiles"));
  EXPECT_EQ(MandatoryFile(), document.at("mandatoryFile"));
}

TEST_F(ListTest, JsonRecordsSayWhereEachValueComesFrom) {
  nlohmann::json document = nlohmann::json::parse(RunExpecting(0, {"list", "--json"}).out);
  struct Expected {
    const char* key;
    nlohmann::json value, fallback, origin, file, line, locked, catalogue;
  };
  const Expected table[] = {
      {"AxisLineVisuOption", {-3}, {1}, "admin", CompanyFile(), 2, true, true},
      {"TMDeviation", {0.01}, {0.001}, "user", UserFile(), 2, false, true},
      {"WorkOnSupportHSpacing", {50.0}, {100.0}, "admin", SiteFile(), 1, false, true},
      {"WorkOnSupport3DLabelList", {"X", "Y", "Z"}, {"X", "Y", "Z"}, "default", nullptr, nullptr, false, true},
      {"UserSectionNameList", nlohmann::json::array(), nullptr, "default", nullptr, nullptr, false, true},
      {"Company.Only", {"\xC3\xA9t\xC3\xA9"}, nullptr, "admin", CompanyFile(), 3, false, false},
      {"User.Only", {1, 2}, nullptr, "user", UserFile(), 3, false, false},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.key);
    nlohmann::json record = Record(document, e.key);
    EXPECT_EQ(e.value, record.at("value"));
    EXPECT_EQ(e.fallback, record.at("default"));
    EXPECT_EQ(e.origin, record.at("origin"));
    EXPECT_EQ(e.file, record.at("file"));
    EXPECT_EQ(e.line, record.at("line"));
    EXPECT_EQ(e.locked, record.at("locked"));
    EXPECT_EQ(e.catalogue, record.at("catalogue"));
  }
  EXPECT_EQ("short", Record(document, "AxisLineVisuOption").at("type"));
  // count: how many values the key takes, null for a list of any length, inside the catalogue or not.
  EXPECT_EQ(3, Record(document, "WorkOnSupport3DPrimarySpacings").at("count"));
  EXPECT_EQ(1, Record(document, "TMDeviation").at("count"));
  EXPECT_EQ(nullptr, Record(document, "UserSectionNameList").at("count"));
  EXPECT_EQ(nullptr, Record(document, "User.Only").at("count"));
  EXPECT_EQ(nullptr, Record(document, "Company.Only").at("count"));
}

// Each column starts at the same character on every line, the header's included, also after a
// cell with characters of more than one byte.
TEST_F(ListTest, TableColumnsAreAligned) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(RunExpecting(0, {"list"}).out)) {
    std::string ascii;  // one byte per character
    for (char c : line)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ascii += static_cast<unsigned char>(c) >= 0x80 ? '?' : c;
    lines.push_back(ascii);
  }
  ASSERT_FALSE(lines.empty());
  const std::string& header = lines[0];
  std::vector<std::size_t> starts;
  for (const char* column : {"TYPE", "VALUE", "DEFAULT", "ORIGIN", "LOCK", "MODULE"})
    starts.push_back(header.find(column));
  for (std::size_t start : starts) ASSERT_NE(std::string::npos, start) << header;
  std::set<std::string> keys;
  std::string locked;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    keys.insert(line.substr(0, line.find(' ')));
    if (line.starts_with("AxisLineVisuOption ")) locked = line;
    for (std::size_t c = 0; c < starts.size(); ++c) {
      if (c == 4 || (c == 5 && line.size() <= starts[5])) continue;  // LOCK and MODULE may be empty
      ASSERT_GT(line.size(), starts[c]) << line;
      EXPECT_NE(' ', line[starts[c]]) << line;
      EXPECT_EQ(' ', line[starts[c] - 1]) << line;
    }
  }
  for (const auto& entry : zel::settings::kCatalogue) EXPECT_EQ(1u, keys.count(entry.key)) << entry.key;
  EXPECT_EQ("locked  ", locked.substr(starts[4], starts[5] - starts[4])) << locked;
  EXPECT_EQ("ZELSurfacicResourcesInit", locked.substr(starts[5])) << locked;  // the catalogue's declaration
  EXPECT_NE(std::string::npos, locked.find("admin " + CompanyFile() + ":2")) << locked;
}

// Listing builds the application's controller, which gives missing keys their defaults in
// memory; none of that may reach the user's file.
TEST_F(ToolTest, ListingWritesNothing) {
  RunExpecting(0, {"list"});
  RunExpecting(0, {"list", "--json"});
  EXPECT_FALSE(ReadFile(UserFile()));
}

}  // namespace
}  // namespace zel::test
