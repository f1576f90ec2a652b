/*
 * Converts an icon's blue-green-red-alpha colour bitmap to red-green-blue-alpha in place. When the
 * colour bitmap carries no alpha at all, alpha is first rebuilt from the mask bitmap.
 */
#include "config/icon_pixels.h"

#include <algorithm>
#include <utility>

namespace nesk::config {

int large_icon_size(int system_metric) { return system_metric < 1 ? 32 : system_metric; }

void alpha_from_mask(std::span<std::uint8_t> bgra, std::span<const std::uint8_t> mask) {
  const std::size_t pixels = bgra.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    // A single non-zero alpha byte means the bitmap has real alpha, which the mask must not
    // override.
    if (bgra[i * 4 + 3] != 0) return;
  }
  const std::size_t both = std::min(pixels, mask.size() / 4);
  for (std::size_t i = 0; i < both; ++i) {
    // A mask pixel whose four bytes are all zero marks an opaque pixel; any other value makes it
    // transparent.
    const bool opaque = std::all_of(mask.begin() + i * 4, mask.begin() + i * 4 + 4,
                                    [](std::uint8_t b) { return b == 0; });
    bgra[i * 4 + 3] = opaque ? 255 : 0;
  }
}

void bgra_to_rgba(std::span<std::uint8_t> pixels) {
  // A trailing partial pixel of fewer than 4 bytes is left alone.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

Result<RgbaImage> icon_to_rgba(IconBitmaps bitmaps, std::uint32_t width, std::uint32_t height) {
  if (!bitmaps.color) return make_error("monochrome icons are not supported");
  std::vector<std::uint8_t> pixels = std::move(*bitmaps.color);
  alpha_from_mask(pixels, bitmaps.mask);
  bgra_to_rgba(pixels);
  return RgbaImage{width, height, std::move(pixels)};
}

}  // namespace nesk::config
