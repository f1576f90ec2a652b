/*
 * Answers lookups through the perfect hash, which names the only slot a key could occupy. The
 * stored key is compared as well, because a path that is not in the store still hashes to some
 * slot.
 */
#include "config/assets/asset_store.h"

#include "config/assets/brotli_stream.h"

namespace nesk::config {

std::optional<std::vector<std::uint8_t>> TableAssetStore::lookup(std::string_view path) const {
  const auto slot = table_slot(data_.hash_key, data_.pairs, data_.entries.size(), path);
  if (!slot) return std::nullopt;
  const StoreEntry& entry = data_.entries[*slot];
  if (entry.key != path) return std::nullopt;
  return decompress_brotli(entry.value);
}

std::vector<HashRecord> TableAssetStore::script_hashes(std::string_view page_path) const {
  std::vector<HashRecord> out(data_.page_independent_hashes.begin(),
                              data_.page_independent_hashes.end());
  const auto slot =
      table_slot(data_.hash_key, data_.page_hash_pairs, data_.page_hashes.size(), page_path);
  // The page's own records are appended only on an exact page match.
  if (slot && data_.page_hashes[*slot].page == page_path) {
    const auto own = data_.page_hashes[*slot].hashes;
    out.insert(out.end(), own.begin(), own.end());
  }
  return out;
}

}  // namespace nesk::config
