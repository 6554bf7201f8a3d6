// Later saves splice the changed keys into the text the store last wrote: whatever the changes,
// the spliced text must be exactly the full rewrite of the user layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "settings_file_format.h"
#include "settings_store.h"

namespace {

using zel::settings::KeyId;
using zel::settings::SettingsStore;
using zel::settings::Value;
using zel::settings::ValueType;

Value Int(std::int64_t v) { return Value::Numbers(ValueType::Int, &v, 1); }

void Set(SettingsStore& store, std::string_view key, std::int64_t v) {
  store.Write(store.FindOrAdd(key), Int(v), false);
}

void Remove(SettingsStore& store, std::string_view key) { store.RemoveUser(store.FindOrAdd(key)); }

// The text a save writes for the store as it is, after which nothing is pending.
std::string Saved(SettingsStore& store) {
  std::string text = store.UserLayerText();
  store.MarkSaved(store.Snapshot());
  return text;
}

struct Change {
  std::string key;
  bool remove;
  std::int64_t value;
};

struct SpliceCase {
  const char* name;
  std::vector<std::string> keys;  // in the file before, each with the value 1
  std::vector<Change> changes;
};

TEST(Splice, MatchesAFullRewriteAtEveryPlaceOfTheFile) {
  const std::vector<std::string> five = {"B", "D", "F", "H", "K"};
  const std::vector<SpliceCase> cases = {
      {"the first key changed", five, {{"B", false, 2}}},
      {"the last key changed", five, {{"K", false, 2}}},
      {"a new key before all", five, {{"A", false, 2}}},
      {"a new key after all", five, {{"Z", false, 2}}},
      {"new keys before and after all", five, {{"A", false, 2}, {"Z", false, 3}, {"0", false, 4}}},
      {"the first key removed", five, {{"B", true, 0}}},
      {"the last key removed", five, {{"K", true, 0}}},
      {"a middle key removed", five, {{"F", true, 0}}},
      {"every key removed", five, {{"B", true, 0}, {"D", true, 0}, {"F", true, 0}, {"H", true, 0}, {"K", true, 0}}},
      {"every key changed and new ones between",
       five,
       {{"B", false, 2},
        {"C", false, 2},
        {"D", false, 2},
        {"E", false, 2},
        {"F", false, 2},
        {"G", false, 2},
        {"H", false, 2},
        {"J", false, 2},
        {"K", false, 2}}},
      {"removed keys the file never had", five, {{"A", true, 0}, {"E", true, 0}, {"Z", true, 0}}},
      {"a key set and removed again before the save", five, {{"E", false, 2}, {"E", true, 0}}},
      {"keys that begin with other keys",
       {"A", "A-", "A.B", "AB", "ABC"},
       {{"A", false, 2}, {"A.", false, 3}, {"AB", true, 0}, {"ABC", false, 4}, {"ABCD", false, 5}, {"A-", true, 0}}},
      {"an empty file gains keys", {}, {{"M", false, 1}, {"A", false, 2}}},
      {"the only key removed", {"M"}, {{"M", true, 0}}},
  };
  for (const SpliceCase& c : cases) {
    SettingsStore store;
    for (const std::string& key : c.keys) Set(store, key, 1);
    std::string file = Saved(store);
    for (const Change& change : c.changes) {
      if (change.remove)
        Remove(store, change.key);
      else
        Set(store, change.key, change.value);
    }
    EXPECT_EQ(store.UserLayerText(), store.SplicedUserLayerText(file).ToString()) << c.name;
  }
}

// Values of every kind and length replace lines of other lengths.
TEST(Splice, ReplacesLinesByLongerAndShorterOnes) {
  SettingsStore store;
  for (const char* key : {"A", "B", "C"}) Set(store, key, 1);
  std::string file = Saved(store);
  const std::string_view labels[] = {"X", "a longer label with \"quotes\"", ""};
  store.Write(store.FindOrAdd("A"), Value::Strings(labels, 3), false);
  const double d = 0.1;
  store.Write(store.FindOrAdd("B"), Value::Doubles(&d, 1), false);
  store.Write(store.FindOrAdd("C"), Value::Strings(nullptr, 0), false);
  std::string spliced = store.SplicedUserLayerText(file).ToString();
  EXPECT_EQ(store.UserLayerText(), spliced);
  EXPECT_NE(file, spliced);
}

// Many saves in a row, each splicing into the text of the one before, with a few to all keys
// changed, removed or new: enough keys that the search for a key's line travels far.
TEST(Splice, ChainsOfSavesWithFewToAllKeysChangedMatchFullRewrites) {
  std::mt19937 random(20240611);
  SettingsStore store;
  std::vector<std::string> keys;
  for (int k = 0; k < 3000; ++k) keys.push_back("Key." + std::to_string(k * 7919 % 100000));
  for (std::size_t k = 0; k < keys.size(); k += 2) Set(store, keys[k], static_cast<std::int64_t>(k));
  std::string file = Saved(store);
  for (int round = 0; round < 60; ++round) {
    const std::size_t counts[] = {1, 2, 10, 300, keys.size() * 2};
    std::size_t changes = counts[round % 5];
    for (std::size_t n = 0; n < changes; ++n) {
      const std::string& key = keys[random() % keys.size()];
      if (random() % 4 == 0)
        Remove(store, key);
      else
        Set(store, key, static_cast<std::int64_t>(random() % 1000) - 500);
    }
    std::string full = store.UserLayerText();
    std::string spliced = store.SplicedUserLayerText(file).ToString();
    ASSERT_EQ(full, spliced) << "round " << round << " with " << changes << " changes";
    file = spliced;
    store.MarkSaved(store.Snapshot());
  }
  EXPECT_FALSE(store.HasChanges());
}

// In a large file a few changes keep the runs between them where they are: the text written is
// the full rewrite, with no more bytes of its own than the changed lines and the short runs.
TEST(Splice, AFewChangesInALargeFileKeepTheLinesBetweenThemInPlace) {
  SettingsStore store;
  std::vector<std::string> keys;
  for (int k = 0; k < 40000; ++k) keys.push_back("Key." + std::to_string(100000 + k));
  for (const std::string& key : keys) Set(store, key, 1);
  const std::string file = Saved(store);
  Set(store, keys[0], 2);
  Set(store, keys[20000], 3);
  Remove(store, keys[30000]);
  Set(store, "Key.3", 4);  // after every line
  zel::settings::PieceText spliced = store.SplicedUserLayerText(file);
  EXPECT_EQ(store.UserLayerText(), spliced.ToString());
  EXPECT_EQ(store.UserLayerText().size(), spliced.size());
  std::size_t inFile = 0;
  spliced.ForEach([&](std::string_view piece) {
    if (piece.data() >= file.data() && piece.data() + piece.size() <= file.data() + file.size()) inFile += piece.size();
  });
  EXPECT_GT(inFile, file.size() - 1000);
  EXPECT_LT(spliced.Own().size(), 1000u);
}

}  // namespace
