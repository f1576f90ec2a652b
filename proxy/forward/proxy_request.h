#pragma once
// Forwards one page request under "/api/", or for "/healthz" or "/login", to the upstream server
// and streams its answer back; every failure becomes one of the forwarder's own plain-text answers,
// or, once the answer's head has gone out, a cut body.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "proxy/exchange.h"
#include "proxy/forward/proxy_state.h"

namespace nesk::proxy {

// Request bodies are buffered whole up to this size before the upstream request starts.
inline constexpr std::size_t REQUEST_BODY_LIMIT = 10'485'760;

void proxy_request(std::shared_ptr<const ProxyState> state, std::shared_ptr<Exchange> exchange);

// The upstream URL without its trailing "/" followed by the page's path and query as received.
std::string join_target(std::string_view upstream, std::string_view request_target);

}  // namespace nesk::proxy
