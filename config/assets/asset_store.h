#pragma once
// The embedded copy of the front end: every file of ui/ as one Brotli stream, found by its URL path
// through a hash-and-displace table. The data is constant; lookups may run on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "config/assets/perfect_hash.h"

namespace nesk::config {

enum class HashKind { script, style };

// A content-security-policy source for one file: "'sha256-" + Base64 of the digest + "'".
struct HashRecord {
  HashKind kind = HashKind::script;
  std::string_view source;
};

// A key is the file's URL path ("/index.html"); the value is its complete Brotli stream.
struct StoreEntry {
  std::string_view key;
  std::span<const std::uint8_t> value;
};

struct PageHashes {
  std::string_view page;
  std::span<const HashRecord> hashes;
};

// Views into constant data; the per-page hash table shares the hash key of the entries.
struct StoreData {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> pairs;
  std::span<const StoreEntry> entries;  // slot order
  std::span<const HashRecord> page_independent_hashes;
  std::span<const Displacement> page_hash_pairs;
  std::span<const PageHashes> page_hashes;  // slot order
};

// What the window layer needs to serve the store under the app's own URL scheme.
class AssetStore {
 public:
  virtual ~AssetStore() = default;

  // The file's bytes, decompressed afresh; nothing for a missing path or an undecodable stream.
  virtual std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const = 0;
  // Every entry in slot order with its stored (compressed) bytes.
  virtual std::span<const StoreEntry> listing() const = 0;
  // The page-independent records followed by the page's own.
  virtual std::vector<HashRecord> script_hashes(std::string_view page_path) const = 0;
};

class TableAssetStore final : public AssetStore {
 public:
  TableAssetStore() = default;
  explicit TableAssetStore(StoreData data) : data_(data) {}

  std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const override;
  std::span<const StoreEntry> listing() const override { return data_.entries; }
  std::vector<HashRecord> script_hashes(std::string_view page_path) const override;

  const StoreData& data() const { return data_; }

 private:
  StoreData data_;
};

}  // namespace nesk::config
