#include "proxy/static_path.h"

#include "proxy/route.h"

namespace nesk::proxy {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

bool is_drive_prefix(std::string_view segment) {
  if (segment.size() < 2 || segment[1] != ':') return false;
  const char c = segment[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<StaticPath> decode_static_path(std::string_view target) {
  const std::string_view path = target_path(target);
  if (path.empty() || path.front() != '/') return std::nullopt;
  auto decoded = percent_decode(path.substr(1));
  if (!decoded) return std::nullopt;
  std::string& text = *decoded;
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
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view segment(text.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (first && is_drive_prefix(segment)) return std::nullopt;
    first = false;
    start = end + 1;
  }
  result.relative = std::move(text);
  return result;
}

}  // namespace nesk::proxy
