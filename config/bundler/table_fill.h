#pragma once
// Fills the asset store's hash-and-displace table: one displacement pair for about every five
// keys, each pair chosen so that all keys of its bucket land in distinct free slots.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/assets/perfect_hash.h"
#include "platform/core/result.h"

namespace nesk::config {

struct FilledTable {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> pairs;
  std::vector<std::size_t> key_at_slot;  // index into the keys given to fill_table
};

constexpr std::size_t pair_count_for(std::size_t key_count) { return (key_count + 4) / 5; }

// Deterministic: hash keys are tried from a fixed seed sequence, so the same keys give the same
// table on every build. Duplicate keys are an error.
Result<FilledTable> fill_table(std::span<const std::string> keys);

}  // namespace nesk::config
