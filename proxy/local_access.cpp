#include "proxy/local_access.h"

#include <charconv>

#include "platform/core/ascii.h"

namespace nesk::proxy {

bool LocalAccess::is_local_authority(std::string_view authority) const {
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = authority.substr(0, colon);
  const std::string_view port_text = authority.substr(colon + 1);
  // Only the plain decimal form of the port: "01420" names the same port but no browser sends it.
  if (port_text.empty() || port_text.front() == '0') return false;
  unsigned port = 0;
  // A port too large for unsigned sets ec, and trailing text as in "1420x" leaves end short;
  // either one fails.
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc{} || end != port_text.data() + port_text.size() || port != port_) return false;
  return host == "127.0.0.1" || platform::iequals(host, "localhost");
}

bool LocalAccess::authority_allowed(std::optional<std::string_view> authority) const {
  return authority && is_local_authority(*authority);
}

bool LocalAccess::origin_allowed(std::optional<std::string_view> origin) const {
  if (!origin) return true;
  constexpr std::string_view scheme = "http://";
  if (origin->size() <= scheme.size() || !platform::iequals(origin->substr(0, scheme.size()), scheme)) {
    return false;
  }
  return is_local_authority(origin->substr(scheme.size()));
}

bool LocalAccess::fetch_site_allowed(std::optional<std::string_view> site) {
  return !site || platform::iequals(*site, "same-origin") || platform::iequals(*site, "none");
}

}  // namespace nesk::proxy
