#pragma once
// The build step of the asset store: compresses every file, records the hash of every script and
// fills the table. The result is written out for the executable (store_writer.h) or, in tests and
// benchmarks, served straight from memory (BuiltAssetStore).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/assets/asset_store.h"
#include "config/bundler/source_tree.h"
#include "platform/core/result.h"

namespace nesk::config {

struct BuiltEntry {
  std::string key;
  std::vector<std::uint8_t> stream;
};

struct BuiltStore {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> pairs;
  std::vector<BuiltEntry> entries;         // slot order
  std::vector<std::string> script_hashes;  // one per key ending in ".js", in key order
};

Result<BuiltStore> build_store(std::span<const SourceFile> files);

// Serves a built store from memory. It keeps views into itself, so it neither copies nor moves.
class BuiltAssetStore final : public AssetStore {
 public:
  explicit BuiltAssetStore(BuiltStore store);
  BuiltAssetStore(const BuiltAssetStore&) = delete;
  BuiltAssetStore& operator=(const BuiltAssetStore&) = delete;

  std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const override {
    return table_.lookup(path);
  }
  std::span<const StoreEntry> listing() const override { return table_.listing(); }
  std::vector<HashRecord> script_hashes(std::string_view page_path) const override {
    return table_.script_hashes(page_path);
  }

  const BuiltStore& store() const { return store_; }
  const StoreData& data() const { return table_.data(); }

 private:
  BuiltStore store_;
  std::vector<StoreEntry> entries_;
  std::vector<HashRecord> hashes_;
  TableAssetStore table_;
};

}  // namespace nesk::config
