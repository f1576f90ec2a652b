/*
 * The last image in the list is the largest, so it serves as the single PNG.
 */
#include "config/default_icon.h"

namespace nesk::config {

std::span<const std::uint8_t> default_icon_png() { return default_icon_images().back().png; }

}  // namespace nesk::config
