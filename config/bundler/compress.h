#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/result.h"

namespace nesk::config {

// One complete Brotli stream of `bytes` at the highest quality with a 22-bit window; data that does
// not shrink goes into uncompressed meta-blocks.
Result<std::vector<std::uint8_t>> compress_brotli(std::span<const std::uint8_t> bytes);

}  // namespace nesk::config
