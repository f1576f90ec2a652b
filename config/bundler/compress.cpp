#include "config/bundler/compress.h"

#include <brotli/encode.h>

namespace nesk::config {

Result<std::vector<std::uint8_t>> compress_brotli(std::span<const std::uint8_t> bytes) {
  constexpr int kWindowBits = 22;
  const std::size_t bound = BrotliEncoderMaxCompressedSize(bytes.size());
  if (bound == 0 && !bytes.empty()) return make_error("input too large to compress");
  // An empty input still needs a byte or two, for which the bound leaves no room.
  std::vector<std::uint8_t> out(bound + 16);
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                             bytes.data(), &out_size, out.data())) {
    return make_error("the Brotli encoder failed");
  }
  out.resize(out_size);
  return out;
}

}  // namespace nesk::config
