#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nesk::config {

// Decodes one complete Brotli stream, feeding at most 4096 bytes at a time and appending at most
// 4096 bytes of output at a time. A stream that is corrupt, ends early or is followed by stray
// bytes gives nothing.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stream);

}  // namespace nesk::config
