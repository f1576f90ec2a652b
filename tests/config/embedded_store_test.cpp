// The stores compiled into the program: the copy of ui/ (whatever it holds at build time) and a
// store of a committed fixture tree, which exercises the generated sources with real entries even
// while ui/ is empty.

#include <gtest/gtest.h>

#include "config/assets/embedded_assets.h"
#include "config/bundler/script_hash.h"
#include "test_files.h"

namespace nesk::config {

// Data of the store compiled from the committed fixture tree. The tests below read it through
// TableAssetStore.
const StoreData& fixture_store_data();

namespace {

using testing::files_under;

// Compares a store with a directory in both directions. Every file looks up to its exact bytes,
// the listing has as many entries as there are files, and each listed key is one of those files.
// The script hashes for /index.html must be the .js files' digests in files_under's order.
void expect_store_holds_exactly(const AssetStore& store, const std::filesystem::path& root) {
  const auto files = files_under(root);
  for (const auto& [key, bytes] : files) {
    SCOPED_TRACE(key);
    const auto found = store.lookup(key);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, bytes);
  }
  EXPECT_EQ(store.listing().size(), files.size());
  for (const StoreEntry& entry : store.listing()) {
    EXPECT_EQ(files.count(std::string(entry.key)), 1u) << entry.key;
  }

  std::vector<std::string> expected_hashes;
  for (const auto& [key, bytes] : files) {
    if (key.ends_with(".js")) expected_hashes.push_back(sha256_source(bytes));
  }
  std::vector<std::string> hashes;
  for (const HashRecord& h : store.script_hashes("/index.html")) hashes.emplace_back(h.source);
  EXPECT_EQ(hashes, expected_hashes);
}

TEST(EmbeddedStore, HoldsExactlyTheFilesOfUi) {
  // NESK_UI_DIR is the directory the store was built from, so the store must match whatever that
  // directory held at build time.
  expect_store_holds_exactly(embedded_asset_store(), NESK_UI_DIR);
}

TEST(EmbeddedStore, HasNoDirectoryIndexNorCaseFolding) {
  const AssetStore& store = embedded_asset_store();
  // Whatever the UI directory holds, "/" does not serve an index and keys are case-sensitive.
  for (const char* path : {"/", "", "index.html", "/INDEX.HTML"}) {
    EXPECT_FALSE(store.lookup(path)) << path;
  }
}

TEST(CompiledFixtureStore, HoldsExactlyTheFixtureFiles) {
  const TableAssetStore store(fixture_store_data());
  // Five fixture files. The lookups below cover a non-ASCII path with a space, an empty file that
  // is found but has no bytes, and a directory name that is not a key.
  ASSERT_EQ(store.listing().size(), 5u);
  expect_store_holds_exactly(store, NESK_STORE_FIXTURE_DIR);
  ASSERT_TRUE(store.lookup("/ünïcode dir/Ström.css"));
  ASSERT_TRUE(store.lookup("/empty.txt"));
  EXPECT_TRUE(store.lookup("/empty.txt")->empty());
  EXPECT_FALSE(store.lookup("/scripts/lib"));
}

TEST(CompiledFixtureStore, EntriesStandInTheirSlots) {
  const StoreData& data = fixture_store_data();
  // The whole fixture table uses a single pair, and each entry must sit at the slot its key hashes
  // to.
  ASSERT_EQ(data.pairs.size(), 1u);
  for (std::size_t slot = 0; slot < data.entries.size(); ++slot) {
    EXPECT_EQ(table_slot(data.hash_key, data.pairs, data.entries.size(), data.entries[slot].key),
              slot);
  }
}

}  // namespace
}  // namespace nesk::config
