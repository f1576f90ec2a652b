#pragma once
// The hash-and-displace table shared by the asset store's build step and its lookup: a key's
// bucket picks a displacement pair, and the pair places the key in its slot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nesk::config {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct KeyHashes {
  std::uint32_t g = 0;   // chooses the bucket
  std::uint32_t f1 = 0;  // multiplied by d1
  std::uint32_t f2 = 0;  // added to d2
};

// SipHash-1-3-128 under the keys (0, hash_key): g is bits 32-63 of the first word, f1 its bits
// 0-31, f2 bits 0-31 of the second word.
KeyHashes hash_key_text(std::uint64_t hash_key, std::string_view key);

// The slot under one pair: the sum wraps at 2^32 before it is reduced modulo the slot count.
inline std::uint32_t displaced_slot(const KeyHashes& h, Displacement d, std::uint32_t slots) {
  const std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;
  return mixed % slots;
}

// The one slot in which `key` may stand, or nothing for a table without entries.
std::optional<std::size_t> table_slot(std::uint64_t hash_key, std::span<const Displacement> pairs,
                                      std::size_t entry_count, std::string_view key);

}  // namespace nesk::config
