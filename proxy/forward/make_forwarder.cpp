#include "proxy/forwarder.h"

#include "proxy/forward/proxy_request.h"

namespace nesk::proxy {

Result<ForwardHandler> make_forwarder(std::string upstream) {
  auto state = make_proxy_state(std::move(upstream));
  // The client's own error stays behind this fixed text, which names the failed step.
  if (!state) return make_error("building the HTTP client failed");
  return ForwardHandler([state = std::move(*state)](std::shared_ptr<Exchange> exchange) {
    proxy_request(state, std::move(exchange));
  });
}

}  // namespace nesk::proxy
