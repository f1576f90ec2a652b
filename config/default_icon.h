#pragma once
// The window's default icon: PNG images drawn when the program is built and compiled into it.

#include <cstdint>
#include <span>

namespace nesk::config {

struct IconImage {
  std::uint32_t size = 0;  // width and height in pixels
  std::span<const std::uint8_t> png;
};

// One square image for each of 16, 24, 32, 48, 64, 128 and 256 pixels, smallest first.
std::span<const IconImage> default_icon_images();

// The largest image, for a window manager that scales one icon itself.
std::span<const std::uint8_t> default_icon_png();

}  // namespace nesk::config
