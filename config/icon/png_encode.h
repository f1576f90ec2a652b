#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nesk::config {

// A PNG file of 8-bit red-green-blue-alpha pixels, row by row; the same pixels give the same bytes.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba);

}  // namespace nesk::config
