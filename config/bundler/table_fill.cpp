/*
 * Builds a minimal perfect hash table. Under one hash key, the keys are hashed, grouped into about
 * one bucket per five keys, and each bucket, largest first, gets a displacement pair that sends
 * its keys to distinct free slots. fill_table rejects duplicates first, since they could never get
 * separate slots. It then tries up to 64 hash keys from a splitmix64 sequence and fails if none
 * places every bucket.
 */
#include "config/bundler/table_fill.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_set>

namespace nesk::config {
namespace {

constexpr std::uint64_t kSeed = 0x4e45534b524f564fULL;
constexpr int kMaxHashKeys = 64;
// Marks a slot that has no key yet; no real key index has this value.
constexpr std::size_t kFree = static_cast<std::size_t>(-1);

// splitmix64: the fixed sequence of hash keys to try.
std::uint64_t next_hash_key(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Finds a pair under which every key of the bucket lands in its own free slot, and takes the slots.
bool place_bucket(const std::vector<std::size_t>& bucket, const std::vector<KeyHashes>& hashes,
                  std::vector<std::size_t>& key_at_slot, Displacement& chosen) {
  // There are as many slots as keys, and each component of the pair runs from 0 to n-1, so up to
  // n*n pairs are tried for each bucket.
  const auto n = static_cast<std::uint32_t>(key_at_slot.size());
  std::vector<std::uint32_t> slots;
  slots.reserve(bucket.size());
  for (std::uint32_t d1 = 0; d1 < n; ++d1) {
    for (std::uint32_t d2 = 0; d2 < n; ++d2) {
      slots.clear();
      bool fits = true;
      for (std::size_t k : bucket) {
        const std::uint32_t s = displaced_slot(hashes[k], {d1, d2}, n);
        // A slot is rejected if an earlier bucket holds it or if another key of this bucket has
        // already landed there.
        if (key_at_slot[s] != kFree || std::find(slots.begin(), slots.end(), s) != slots.end()) {
          fits = false;
          break;
        }
        slots.push_back(s);
      }
      if (!fits) continue;
      // Slots are taken only once the whole bucket fits, so a rejected pair leaves the table
      // unchanged.
      for (std::size_t i = 0; i < bucket.size(); ++i) key_at_slot[slots[i]] = bucket[i];
      chosen = {d1, d2};
      return true;
    }
  }
  return false;
}

std::optional<FilledTable> try_fill(std::span<const std::string> keys, std::uint64_t hash_key) {
  FilledTable table;
  table.hash_key = hash_key;
  // Example: 12 keys give (12+4)/5 = 3 pairs, hence 3 buckets and 12 slots.
  table.pairs.resize(pair_count_for(keys.size()));
  table.key_at_slot.assign(keys.size(), kFree);
  // With no keys there is nothing to place, so the first hash key tried always succeeds.
  if (keys.empty()) return table;

  std::vector<KeyHashes> hashes;
  hashes.reserve(keys.size());
  std::vector<std::vector<std::size_t>> buckets(table.pairs.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    hashes.push_back(hash_key_text(hash_key, keys[i]));
    buckets[hashes.back().g % buckets.size()].push_back(i);
  }

  // The largest buckets go first, while most slots are still free.
  std::vector<std::size_t> order(buckets.size());
  std::iota(order.begin(), order.end(), 0);
  // stable_sort keeps buckets of equal size in index order, so the same keys always give the same
  // table.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });
  for (std::size_t b : order) {
    if (buckets[b].empty()) continue;
    // One bucket that cannot be placed makes this hash key fail, and fill_table moves on to the
    // next one.
    if (!place_bucket(buckets[b], hashes, table.key_at_slot, table.pairs[b])) return std::nullopt;
  }
  return table;
}

}  // namespace

Result<FilledTable> fill_table(std::span<const std::string> keys) {
  // The set holds views of the caller's strings, which outlive the loop.
  std::unordered_set<std::string_view> seen;
  for (const std::string& key : keys) {
    if (!seen.insert(key).second) return make_error("duplicate key " + key);
  }
  std::uint64_t state = kSeed;
  for (int attempt = 0; attempt < kMaxHashKeys; ++attempt) {
    if (auto table = try_fill(keys, next_hash_key(state))) return std::move(*table);
  }
  return make_error("no hash key places every key in its own slot");
}

}  // namespace nesk::config
