// The window icon: the Windows pixel transforms, and the compiled-in PNG images.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>

#include "config/default_icon.h"
#include "config/icon/png_encode.h"
#include "config/icon_pixels.h"

namespace nesk::config {
namespace {

using platform::IconImage;

using Pixels = std::vector<std::uint8_t>;

TEST(IconPixels, LargeIconSizeFallsBackTo32) {
  EXPECT_EQ(large_icon_size(0), 32);
  EXPECT_EQ(large_icon_size(-4), 32);
  EXPECT_EQ(large_icon_size(1), 1);
  EXPECT_EQ(large_icon_size(48), 48);
}

TEST(IconPixels, AlphaComesFromTheMaskWhenNoPixelHasAlpha) {
  Pixels bgra = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  const Pixels mask = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 1};
  alpha_from_mask(bgra, mask);
  EXPECT_EQ(bgra, (Pixels{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 0}));
}

TEST(IconPixels, MaskCoversOnlyThePixelsBothImagesHold) {
  Pixels bgra = {1, 1, 1, 0, 2, 2, 2, 0};
  alpha_from_mask(bgra, Pixels{0, 0, 0, 0});
  EXPECT_EQ(bgra, (Pixels{1, 1, 1, 255, 2, 2, 2, 0}));
}

TEST(IconPixels, ExistingAlphaIsKept) {
  Pixels bgra = {1, 2, 3, 0, 4, 5, 6, 128};
  alpha_from_mask(bgra, Pixels(8, 0));
  EXPECT_EQ(bgra, (Pixels{1, 2, 3, 0, 4, 5, 6, 128}));
}

TEST(IconPixels, BlueAndRedSwap) {
  Pixels pixels = {10, 20, 30, 40, 50, 60, 70, 80};
  bgra_to_rgba(pixels);
  EXPECT_EQ(pixels, (Pixels{30, 20, 10, 40, 70, 60, 50, 80}));
}

TEST(IconPixels, WholeConversion) {
  auto image = icon_to_rgba({Pixels{10, 20, 30, 0}, Pixels{0, 0, 0, 0}}, 1, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1u);
  EXPECT_EQ(image->pixels, (Pixels{30, 20, 10, 255}));

  auto mono = icon_to_rgba({std::nullopt, Pixels{0, 0, 0, 0}}, 1, 1);
  ASSERT_FALSE(mono);
  EXPECT_EQ(mono.message(), "monochrome icons are not supported");
}

struct PixbufDeleter {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

Pixbuf decode_png(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  const bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
  Pixbuf pixbuf(ok ? GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))) : nullptr);
  g_object_unref(loader);
  return pixbuf;
}

std::array<std::uint8_t, 4> pixel_at(GdkPixbuf* p, int x, int y) {
  const guchar* at = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 4;
  return {at[0], at[1], at[2], at[3]};
}

TEST(PngEncode, DecodesToTheSamePixels) {
  const Pixels rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 6};
  const Pixbuf p = decode_png(encode_png(2, 2, rgba));
  ASSERT_TRUE(p);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(p.get()));
  EXPECT_EQ(pixel_at(p.get(), 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel_at(p.get(), 1, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 128}));
  EXPECT_EQ(pixel_at(p.get(), 0, 1), (std::array<std::uint8_t, 4>{0, 0, 255, 0}));
  EXPECT_EQ(pixel_at(p.get(), 1, 1), (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
}

TEST(DefaultIcon, EveryImageIsASquarePngWithATransparentCorner) {
  const auto images = default_icon_images();
  ASSERT_EQ(images.size(), 7u);
  std::uint32_t previous = 0;
  for (const IconImage& image : images) {
    SCOPED_TRACE(image.size);
    EXPECT_GT(image.size, previous);
    previous = image.size;
    const Pixbuf p = decode_png(image.png);
    ASSERT_TRUE(p);
    EXPECT_EQ(gdk_pixbuf_get_width(p.get()), static_cast<int>(image.size));
    EXPECT_EQ(gdk_pixbuf_get_height(p.get()), static_cast<int>(image.size));
    const int mid = static_cast<int>(image.size / 2);
    EXPECT_EQ(pixel_at(p.get(), 0, 0)[3], 0);
    EXPECT_EQ(pixel_at(p.get(), mid, mid / 4)[3], 255);
  }
  EXPECT_EQ(default_icon_png().data(), images.back().png.data());
}

}  // namespace
}  // namespace nesk::config
