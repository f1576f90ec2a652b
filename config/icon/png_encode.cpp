/*
 * Writes a minimal PNG. Each row is Sub-filtered, zlib deflates the filtered rows at level 9, and
 * the result is framed as the signature followed by IHDR, one IDAT and IEND chunks, each with its
 * length and CRC.
 */
#include "config/icon/png_encode.h"

#include <zlib.h>

#include <stdexcept>
#include <string_view>

namespace nesk::config {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // PNG integers are big-endian: the most significant byte comes first.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the chunk type and data but not the length, which is why it starts at type_at.
  const uLong crc = crc32(0, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba) {
  // Each row starts with its filter type; "Sub" suits the smooth gradients of the art.
  const std::size_t stride = std::size_t{width} * 4;
  std::vector<std::uint8_t> rows;
  rows.reserve((stride + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + y * stride;
    rows.push_back(1);
    for (std::size_t i = 0; i < stride; ++i) {
      // Sub stores each byte minus the same channel of the pixel to its left, modulo 256. Example:
      // 200 after 250 is stored as 206. The first pixel of a row is stored as it is.
      rows.push_back(static_cast<std::uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0)));
    }
  }
  // compressBound gives room for the worst case; compress2 then lowers packed_size to the bytes it
  // actually used.
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) {
    throw std::runtime_error("zlib failed to compress the icon");
  }
  packed.resize(packed_size);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace nesk::config
