/*
 * Splits a page address into the lower-cased scheme, host and optional port that permission checks
 * compare, and records whether credentials come before the host. Text with space or control bytes
 * gives no origin, and so does text without a valid scheme before its first colon. An address with
 * no "//" after the colon, such as "about:blank", gives an empty host.
 */
#include "platform/app/page_origin.h"

#include <algorithm>
#include <charconv>

#include "platform/core/ascii.h"

namespace nesk::platform {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_scheme(std::string_view s) {
  return !s.empty() && is_alpha(s[0]) && std::all_of(s.begin(), s.end(), [](char c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<PageOrigin> parse_page_origin(std::string_view url) {
  if (std::any_of(url.begin(), url.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;

  PageOrigin origin;
  origin.scheme = ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return origin;

  // The authority ends where the path, query or fragment begins; "\" counts as "/" in web URLs.
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    origin.has_userinfo = true;
    authority.remove_prefix(at + 1);
  }

  std::size_t host_end = authority.find(':');
  // A bracketed host keeps its brackets and ends at "]", because the IPv6 address inside holds
  // colons. Only a ":" may follow the "]".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host_end = close + 1;
    if (host_end < authority.size() && authority[host_end] != ':') return std::nullopt;
  }
  origin.host = ascii_lower(authority.substr(0, host_end));
  if (host_end < authority.size()) {
    const std::string_view digits = authority.substr(host_end + 1);
    if (!digits.empty()) {
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535 ||
          !std::all_of(digits.begin(), digits.end(), is_digit)) {
        return std::nullopt;
      }
      origin.port = static_cast<std::uint16_t>(value);
    }
  }
  return origin;
}

}  // namespace nesk::platform
