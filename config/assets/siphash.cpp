/*
 * compress() sets the SipHash state from the key and absorbs the data as 8-byte little-endian
 * words, ending with one word that holds the leftover bytes and the length. siphash64 and
 * siphash128 then finalise that state in their own ways.
 */
#include "config/assets/siphash.h"

#include <bit>

namespace nesk::config {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }

  void absorb(std::uint64_t m, int c_rounds) {
    v3 ^= m;
    rounds(c_rounds);
    v0 ^= m;
  }

  std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t word = 0;
  // Builds the word byte by byte, so the hash is the same on any host byte order.
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}

// Runs initialisation and compression; the caller finalises.
State compress(SipKey key, std::span<const std::uint8_t> data, int c_rounds, bool wide) {
  // The standard SipHash initial state, each word XORed with one half of the key.
  State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
          key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  // Marks the 128-bit form already at initialisation, so its state differs from the 64-bit form
  // from the start.
  if (wide) s.v1 ^= 0xee;
  const std::size_t whole = data.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(data.data() + i, 8), c_rounds);
  // Puts the length mod 256 in the top byte and the leftover bytes below it. For 11 bytes, one
  // whole word is absorbed, then bytes 8 to 10 fill the low three bytes and 11 fills the top byte.
  const std::uint64_t last =
      (std::uint64_t{data.size() & 0xff} << 56) | load_le(data.data() + whole, data.size() - whole);
  s.absorb(last, c_rounds);
  return s;
}

}  // namespace

std::uint64_t siphash64(SipKey key, std::span<const std::uint8_t> data, int c_rounds, int d_rounds) {
  State s = compress(key, data, c_rounds, false);
  s.v2 ^= 0xff;
  s.rounds(d_rounds);
  return s.fold();
}

SipHash128 siphash128(SipKey key, std::span<const std::uint8_t> data, int c_rounds, int d_rounds) {
  State s = compress(key, data, c_rounds, true);
  s.v2 ^= 0xee;
  s.rounds(d_rounds);
  SipHash128 out;
  out.first = s.fold();
  // The second word comes from the same state after a further XOR into v1 and another d_rounds
  // rounds.
  s.v1 ^= 0xdd;
  s.rounds(d_rounds);
  out.second = s.fold();
  return out;
}

}  // namespace nesk::config
