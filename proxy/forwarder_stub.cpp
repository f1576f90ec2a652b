// Until the request forwarder is part of the build, forwarded routes answer 502 with the reason.

#include "proxy/forwarder.h"

namespace nesk::proxy {

Result<ForwardHandler> make_forwarder(std::string) {
  return ForwardHandler([](std::shared_ptr<Exchange> exchange) {
    const std::string body = "upstream: request forwarding is not available in this build";
    exchange->send_head(502, {{"Content-Type", "text/plain; charset=utf-8"}});
    exchange->send_body(body, [] {});
    exchange->finish();
  });
}

}  // namespace nesk::proxy
