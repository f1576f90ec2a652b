/*
 * Decodes one Brotli buffer in bounded steps. Input is handed to the decoder in slices of at most
 * kChunk bytes, and output passes through a fixed kChunk buffer whose produced bytes are appended
 * to `out` after each call.
 */
#include "config/assets/brotli_stream.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace nesk::config {
namespace {

constexpr std::size_t kChunk = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::array<std::uint8_t, kChunk> chunk;
  std::size_t fed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = stream.data();

  for (;;) {
    // A new slice is given only once the decoder has used up the previous one; for example, a
    // 10000-byte stream goes in as 4096, 4096 and 1808 bytes.
    if (avail_in == 0 && fed < stream.size()) {
      next_in = stream.data() + fed;
      avail_in = std::min(kChunk, stream.size() - fed);
      fed += avail_in;
    }
    std::size_t avail_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Appends before checking the result, because a pass that ends in success or needs more output
    // has still produced bytes.
    out.insert(out.end(), chunk.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success with unused input means stray bytes follow the stream, so the result is
        // rejected.
        if (avail_in != 0 || fed != stream.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder wants more input after everything has been fed, so the stream ended early.
        if (fed == stream.size()) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace nesk::config
