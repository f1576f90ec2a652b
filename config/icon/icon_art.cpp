/*
 * Rasterises the icon from signed-distance shapes in a unit square: a rounded tile with a vertical
 * gradient, three strokes forming the monogram, an accent bar and an inner frame band. draw_icon
 * samples shade() on a 4 by 4 grid inside each pixel. It averages the colours of the samples
 * inside the tile and takes alpha from the share of such samples.
 */
#include "config/icon/icon_art.h"

#include <algorithm>
#include <cmath>

namespace nesk::config {
namespace {

struct Vec {
  double x, y;
};
struct Color {
  double r, g, b;
};

constexpr Color kTileTop{0x2b / 255.0, 0x3a / 255.0, 0x67 / 255.0};
constexpr Color kTileBottom{0x14 / 255.0, 0x1b / 255.0, 0x33 / 255.0};
constexpr Color kMonogram{0xf3 / 255.0, 0xec / 255.0, 0xdf / 255.0};
constexpr Color kAccent{0xf0 / 255.0, 0xa4 / 255.0, 0x3a / 255.0};
constexpr int kSamples = 4;  // per axis, for smooth edges at every size

// Signed distance to a rounded square centred in the unit tile.
double tile_distance(Vec p, double half, double radius) {
  // q is how far the point lies beyond the inner square formed by the centres of the corner arcs.
  // Outside it, the distance is the Euclidean length past that square; inside, it is the negative
  // distance to the nearer edge.
  const double qx = std::abs(p.x - 0.5) - (half - radius);
  const double qy = std::abs(p.y - 0.5) - (half - radius);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double segment_distance(Vec p, Vec a, Vec b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // t projects p onto the line through a and b. Clamping t to 0..1 makes an endpoint the nearest
  // point when p lies beyond the segment. a and b must differ, or the division is by zero.
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The colour at one point of the unit tile, or nothing outside it.
bool shade(Vec p, Color& out) {
  // Half-width 0.46 puts the tile between 0.04 and 0.96 on each axis, and v maps that span to 0..1
  // for the gradient.
  const double tile = tile_distance(p, 0.46, 0.2);
  if (tile > 0) return false;
  const double v = std::clamp((p.y - 0.04) / 0.92, 0.0, 1.0);
  out = {kTileTop.r + (kTileBottom.r - kTileTop.r) * v, kTileTop.g + (kTileBottom.g - kTileTop.g) * v,
         kTileTop.b + (kTileBottom.b - kTileTop.b) * v};

  constexpr double stroke = 0.06;  // half the monogram's stroke width
  const Vec top_left{0.31, 0.27}, bottom_left{0.31, 0.69};
  const Vec top_right{0.69, 0.27}, bottom_right{0.69, 0.69};
  const bool monogram = segment_distance(p, top_left, bottom_left) <= stroke ||
                        segment_distance(p, top_right, bottom_right) <= stroke ||
                        segment_distance(p, top_left, bottom_right) <= stroke;
  const bool accent = segment_distance(p, {0.31, 0.83}, {0.69, 0.83}) <= 0.028;
  // The frame is the band from 0.02 to 0.035 inside the tile's edge. Accent and frame are applied
  // last, so they paint over the monogram.
  const bool frame = tile > -0.035 && tile <= -0.02;
  if (monogram) out = kMonogram;
  if (accent || frame) out = kAccent;
  return true;
}

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

std::vector<std::uint8_t> draw_icon(std::uint32_t size) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t{size} * size * 4);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 by 4 sub-grid. Example: size 16, x 0, sx 0 gives (0
          // + 0.125) / 16 = 0.0078125.
          const Vec p{(x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size};
          Color c;
          if (!shade(p, c)) continue;
          r += c.r, g += c.g, b += c.b, a += 1;
        }
      }
      // Colour is averaged over covered samples only, so an edge pixel keeps the full colour and
      // fades through alpha alone, which yields straight rather than premultiplied output.
      // Example: 8 of 16 samples inside give alpha 0.5, stored as 128.
      const double alpha = a / (kSamples * kSamples);
      pixels.push_back(to_byte(a > 0 ? r / a : 0));
      pixels.push_back(to_byte(a > 0 ? g / a : 0));
      pixels.push_back(to_byte(a > 0 ? b / a : 0));
      pixels.push_back(to_byte(alpha));
    }
  }
  return pixels;
}

}  // namespace nesk::config
