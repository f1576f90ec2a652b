// The table fill over random key sets: every key in its own slot, about one pair per five keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "config/bundler/table_fill.h"

namespace nesk::config {
namespace {

std::vector<std::string> random_keys(std::size_t count, std::mt19937& random) {
  std::set<std::string> keys;
  std::uniform_int_distribution<int> length(1, 40), letter(0x21, 0x7e);
  while (keys.size() < count) {
    std::string key = "/";
    for (int i = length(random); i > 0; --i) key += static_cast<char>(letter(random));
    keys.insert(key);
  }
  return {keys.begin(), keys.end()};
}

TEST(TableFill, PlacesEveryKeyInItsOwnSlot) {
  std::mt19937 random(20240611);
  for (std::size_t count : {0u, 1u, 2u, 33u, 103u, 1000u}) {
    SCOPED_TRACE("keys: " + std::to_string(count));
    const auto keys = random_keys(count, random);
    auto table = fill_table(keys);
    ASSERT_TRUE(table) << table.message();
    EXPECT_EQ(table->pairs.size(), (count + 4) / 5);
    ASSERT_EQ(table->key_at_slot.size(), count);

    std::vector<std::size_t> owners = table->key_at_slot;
    std::sort(owners.begin(), owners.end());
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(owners[i], i);  // a permutation

    for (std::size_t slot = 0; slot < count; ++slot) {
      const std::string& key = keys[table->key_at_slot[slot]];
      EXPECT_EQ(table_slot(table->hash_key, table->pairs, count, key), slot) << key;
    }
  }
}

TEST(TableFill, IsDeterministic) {
  std::mt19937 random(5);
  const auto keys = random_keys(103, random);
  auto a = fill_table(keys);
  auto b = fill_table(keys);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->hash_key, b->hash_key);
  EXPECT_EQ(a->key_at_slot, b->key_at_slot);
  ASSERT_EQ(a->pairs.size(), 21u);
  for (std::size_t i = 0; i < a->pairs.size(); ++i) {
    EXPECT_EQ(a->pairs[i].d1, b->pairs[i].d1);
    EXPECT_EQ(a->pairs[i].d2, b->pairs[i].d2);
  }
}

TEST(TableFill, RefusesDuplicateKeys) {
  const std::vector<std::string> keys = {"/a", "/b", "/a"};
  auto table = fill_table(keys);
  ASSERT_FALSE(table);
  EXPECT_EQ(table.message(), "duplicate key /a");
}

TEST(TableFill, EmptyTableFindsNoSlot) {
  EXPECT_FALSE(table_slot(1, {}, 0, "/index.html"));
}

}  // namespace
}  // namespace nesk::config
