/*
 * Maps a file name to a Content-Type by the text after the last dot of its last path component,
 * matched case-insensitively against a fixed table. A name without a usable extension, or with one
 * missing from the table, gets "application/octet-stream".
 */
#include "proxy/content_types.h"

#include <array>
#include <utility>

#include "platform/core/ascii.h"

namespace nesk::proxy {
namespace {

// Searched by a linear scan, so the order of entries does not matter; the longest extension,
// "webmanifest", has 11 letters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTypes{{
    {"avif", "image/avif"},
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"mp4", "video/mp4"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
}};

}  // namespace

std::string_view content_type_for(std::string_view file_name) {
  const auto slash = file_name.rfind('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  const auto dot = file_name.rfind('.');
  // Rejects a missing dot, a trailing dot, or an extension over 12 bytes: "a.webmanifest" has its
  // dot at 1 and size 13, a difference of 12, so it passes.
  if (dot == std::string_view::npos || dot + 1 >= file_name.size() || file_name.size() - dot > 13) {
    return "application/octet-stream";
  }
  // Holds the lowered extension; the length check above keeps it within these 12 bytes.
  char lower[12];
  const std::string_view ext = file_name.substr(dot + 1);
  for (std::size_t i = 0; i < ext.size(); ++i) {
    lower[i] = platform::ascii_lower(ext[i]);
  }
  const std::string_view key(lower, ext.size());
  for (const auto& [extension, type] : kTypes) {
    if (extension == key) return type;
  }
  return "application/octet-stream";
}

}  // namespace nesk::proxy
