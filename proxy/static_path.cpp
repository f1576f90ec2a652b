/*
 * Checks and decodes a request path for the static-file service. Escapes are validated before
 * decoding. The decoded text is then split on "/" and each segment is tested, so an encoded "..",
 * "/" or drive prefix is judged after decoding. A single trailing "/" marks a directory and is
 * dropped before the split.
 */
#include "proxy/static_path.h"

#include "platform/core/percent_decode.h"
#include "proxy/route.h"

namespace nesk::proxy {
namespace {

bool is_drive_prefix(std::string_view segment) {
  // Only an ASCII letter followed by ":" counts: "c:x" does, "1:" and "c" do not.
  if (segment.size() < 2 || segment[1] != ':') return false;
  const char c = segment[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<StaticPath> decode_static_path(std::string_view target) {
  const std::string_view path = target_path(target);
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (!platform::has_only_valid_escapes(path)) return std::nullopt;
  std::string text = platform::percent_decode(path.substr(1));
  if (text.find('\0') != std::string::npos || text.find('\\') != std::string::npos) return std::nullopt;

  StaticPath result;
  if (!text.empty() && text.back() == '/') {
    result.directory = true;
    text.pop_back();
  } else if (text.empty()) {
    result.directory = true;
  }
  if (text.empty()) {
    // "/" itself; "//" (an absolute path once the first "/" is gone) is refused.
    if (path.size() > 1) return std::nullopt;
    return result;
  }
  std::size_t start = 0;
  bool first = true;
  // The loop runs with start == size, so a trailing empty segment is seen. Since one trailing "/"
  // was already dropped, "a//" and "a//b" both leave an empty segment and are refused.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view segment(text.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    // Only the first segment is checked for a drive prefix, because only there could it make the
    // path absolute.
    if (first && is_drive_prefix(segment)) return std::nullopt;
    first = false;
    start = end + 1;
  }
  result.relative = std::move(text);
  return result;
}

}  // namespace nesk::proxy
