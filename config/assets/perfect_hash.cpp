/*
 * Maps a key to its table slot. One SipHash-1-3-128 of the key gives three 32-bit values: g picks
 * the displacement pair, and f1 and f2 combine with that pair to give the slot.
 */
#include "config/assets/perfect_hash.h"

#include "config/assets/siphash.h"

namespace nesk::config {

KeyHashes hash_key_text(std::uint64_t hash_key, std::string_view key) {
  const SipHash128 h = siphash13_128(SipKey{0, hash_key}, key);
  return KeyHashes{static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
                   static_cast<std::uint32_t>(h.second)};
}

std::optional<std::size_t> table_slot(std::uint64_t hash_key, std::span<const Displacement> pairs,
                                      std::size_t entry_count, std::string_view key) {
  // With no entries or no pairs, both modulo steps below would divide by zero.
  if (entry_count == 0 || pairs.empty()) return std::nullopt;
  const KeyHashes h = hash_key_text(hash_key, key);
  const Displacement d = pairs[h.g % pairs.size()];
  return displaced_slot(h, d, static_cast<std::uint32_t>(entry_count));
}

}  // namespace nesk::config
