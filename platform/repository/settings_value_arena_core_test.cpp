// Lists allocated in an arena: moves carry them without a copy, copies are lists of their own
// that outlive the arena, a value given another value or destroyed frees nothing of the arena,
// and lists of every size keep their bytes however many chunks the arena grows to.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings_value.h"

namespace {

using zel::settings::Value;
using zel::settings::ValueArena;
using zel::settings::ValueType;

Value Labels(int i, ValueArena* arena) {
  const std::string a = "X" + std::to_string(i), b(static_cast<std::size_t>(i % 300), 'y'), c;
  const std::string_view views[] = {a, b, c};
  return Value::Strings(views, 3, arena);
}

TEST(ValueArena, ListsKeepTheirBytesAndCopiesOutliveTheArena) {
  std::vector<Value> copies;
  {
    auto arena = std::make_unique<ValueArena>();
    std::vector<Value> held;
    for (int i = 0; i < 3000; ++i) {
      held.push_back(Labels(i, arena.get()));
      const std::int64_t numbers[] = {i, -i, 7};
      held.push_back(Value::Numbers(ValueType::Int, numbers, 3, arena.get()));
      const double doubles[] = {i * 0.5, -1.0};
      held.push_back(Value::Doubles(doubles, 2, arena.get()));
    }
    for (int i = 0; i < 3000; ++i) {
      const Value& labels = held[static_cast<std::size_t>(i) * 3];
      ASSERT_TRUE(labels == Labels(i, nullptr)) << i;
      EXPECT_EQ(held[static_cast<std::size_t>(i) * 3 + 1].IntAt(1), -i);
      EXPECT_EQ(held[static_cast<std::size_t>(i) * 3 + 2].DoubleAt(0), i * 0.5);
    }
    // Moved, given other values and destroyed while the arena stands: nothing of it is freed.
    Value moved = std::move(held[0]);
    held[3] = std::move(moved);
    held[6] = Labels(1, nullptr);
    held[9] = Value::Number(ValueType::Int, 4);
    for (std::size_t i = 12; i < held.size(); i += 5) copies.push_back(held[i]);
  }
  // The copies are lists of their own: they hold their bytes after the arena went.
  for (std::size_t k = 0; k < copies.size(); ++k) {
    const std::size_t i = 12 + k * 5;
    if (i % 3 == 0) {
      EXPECT_TRUE(copies[k] == Labels(static_cast<int>(i / 3), nullptr)) << i;
    } else if (i % 3 == 1) {
      EXPECT_EQ(copies[k].IntAt(0), static_cast<std::int64_t>(i / 3)) << i;
    } else {
      EXPECT_EQ(copies[k].DoubleAt(1), -1.0) << i;
    }
  }
}

}  // namespace
