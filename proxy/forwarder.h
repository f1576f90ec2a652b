#pragma once
// The request forwarder as the local server sees it: built once before the server listens, then
// called for every "/api/...", "/healthz" and "/login" exchange.

#include <string>

#include "platform/core/result.h"
#include "proxy/exchange.h"

namespace nesk::proxy {

// Builds the HTTP client and the shared state for `upstream` (the effective upstream URL, exactly as
// chosen: neither trimmed nor checked here). Fails only when the client cannot be built; the message
// then names that step.
Result<ForwardHandler> make_forwarder(std::string upstream);

}  // namespace nesk::proxy
