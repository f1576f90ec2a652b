#include "proxy/forwarder.h"

#include <malloc.h>

#include "proxy/forward/proxy_request.h"

namespace nesk::proxy {

Result<ForwardHandler> make_forwarder(std::string upstream) {
  // Answer bodies cross threads in chunks: allocated on the client thread, freed on a session's.
  // With glibc's default trim threshold (128 KiB) a freed chunk at the top of the heap goes back to
  // the system and the next chunk faults its pages in again, which costs more than forwarding the
  // bytes (about three times the processor time for a 200 KiB answer). Up to 8 MiB of free heap
  // are kept instead.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  auto state = make_proxy_state(std::move(upstream));
  // The client's own error stays behind this fixed text, which names the failed step.
  if (!state) return make_error("building the HTTP client failed");
  return ForwardHandler([state = std::move(*state)](std::shared_ptr<Exchange> exchange) {
    proxy_request(state, std::move(exchange));
  });
}

}  // namespace nesk::proxy
