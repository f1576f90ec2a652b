#pragma once
// The pixel steps that turn a Windows icon's bitmaps into the window's RGBA icon. They are plain
// data transforms, kept here so a Windows back end reads icons the same way.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/result.h"

namespace nesk::config {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes per pixel: red, green, blue, alpha
};

// The icon's two bitmaps as 32-bit blue-green-red-alpha pixels; a monochrome icon has no colour one.
struct IconBitmaps {
  std::optional<std::vector<std::uint8_t>> color;
  std::vector<std::uint8_t> mask;
};

// The system's large-icon size; a metric below 1 means 32.
int large_icon_size(int system_metric);

// When no pixel has a non-zero alpha byte, alpha becomes 255 where the mask pixel is 0 and 0
// elsewhere, over as many pixels as both images hold. Otherwise the pixels stay as they are.
void alpha_from_mask(std::span<std::uint8_t> bgra, std::span<const std::uint8_t> mask);

// Swaps the red and blue bytes of every pixel: blue-green-red-alpha becomes red-green-blue-alpha.
void bgra_to_rgba(std::span<std::uint8_t> pixels);

// The whole conversion; an icon without a colour image fails with
// "monochrome icons are not supported".
Result<RgbaImage> icon_to_rgba(IconBitmaps bitmaps, std::uint32_t width, std::uint32_t height);

}  // namespace nesk::config
