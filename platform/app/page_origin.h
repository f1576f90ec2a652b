#pragma once
// The parts of a page URL that decide which host commands it may call. Only what a web view reports
// as a page's address needs reading, so any text outside that canonical form is simply not an origin.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nesk::platform {

struct PageOrigin {
  std::string scheme;                // lower case
  std::string host;                  // lower case; empty for a URL without an authority
  std::optional<std::uint16_t> port; // only when the URL names one
  bool has_userinfo = false;         // "user@" or "user:password@" before the host
};

// Nothing when the text is not an absolute URL: no scheme, white space or control characters, a
// port that is not a number up to 65535, or an unclosed IPv6 bracket.
std::optional<PageOrigin> parse_page_origin(std::string_view url);

}  // namespace nesk::platform
