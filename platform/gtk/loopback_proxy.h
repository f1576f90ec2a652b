#pragma once
// The web view resolves proxies from the environment like every other program: with http_proxy set
// and loopback not exempted, it sends its requests for the local server to that proxy, which cannot
// reach this machine's loopback, and the window stays empty. Loopback is therefore always exempted.

#include <optional>
#include <string>
#include <string_view>

namespace nesk::platform::gtk {

// The no_proxy list with localhost, 127.0.0.1 and ::1 added where missing; entries kept as given.
std::string with_loopback_exempted(const std::optional<std::string>& no_proxy);

// Updates no_proxy and NO_PROXY in the process environment; call before any other thread runs.
void exempt_loopback_from_proxies();

}  // namespace nesk::platform::gtk
