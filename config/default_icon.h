#pragma once
// The window's default icon: PNG images drawn when the program is built and compiled into it.

#include <cstdint>
#include <span>

#include "platform/app/app_context.h"

namespace nesk::config {

// One square image for each of 16, 24, 32, 48, 64, 128 and 256 pixels, smallest first.
std::span<const platform::IconImage> default_icon_images();

// The largest image, for a window manager that scales one icon itself.
std::span<const std::uint8_t> default_icon_png();

}  // namespace nesk::config
