#pragma once
// The one record that every forwarded request reads: built once before the local server listens,
// never written afterwards, shared through a reference-counted handle.

#include <memory>
#include <string>

#include "platform/core/result.h"
#include "proxy/forward/upstream_base.h"
#include "proxy/forward/upstream_client.h"

namespace nesk::proxy {

struct ProxyState {
  std::string upstream;  // the effective upstream URL exactly as chosen
  std::shared_ptr<forward::UpstreamClient> client;
  forward::UpstreamBase base;  // `upstream` read once, for the targets that need no full reading
};

// Builds the client with `options` (the production limits unless a test shortens them).
Result<std::shared_ptr<const ProxyState>> make_proxy_state(std::string upstream,
                                                           forward::ClientOptions options = {});

}  // namespace nesk::proxy
