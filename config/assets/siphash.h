#pragma once
// SipHash with the number of compression and finalisation rounds as parameters, in its 64-bit and
// 128-bit output forms. The asset table uses SipHash-1-3-128; the other forms exist so the
// implementation can be checked against the published SipHash-2-4 vectors.

#include <cstdint>
#include <span>
#include <string_view>

namespace nesk::config {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The two output words in order: the first is the one finalisation produces first.
struct SipHash128 {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

std::uint64_t siphash64(SipKey key, std::span<const std::uint8_t> data, int c_rounds, int d_rounds);
SipHash128 siphash128(SipKey key, std::span<const std::uint8_t> data, int c_rounds, int d_rounds);

inline SipHash128 siphash13_128(SipKey key, std::string_view text) {
  return siphash128(key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 1, 3);
}

}  // namespace nesk::config
