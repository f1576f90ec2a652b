#pragma once
// The program's icon, drawn from shapes: a monogram "N" over a framed dark-blue tile.

#include <cstdint>
#include <vector>

namespace nesk::config {

// Straight (not premultiplied) red-green-blue-alpha pixels, `size` by `size`, row by row.
std::vector<std::uint8_t> draw_icon(std::uint32_t size);

}  // namespace nesk::config
