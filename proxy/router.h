#pragma once
// The local server's routing, shared by the HTTP/1.1 and HTTP/2 sessions: refuse requests not
// addressed to the local server, hand "/api/...", "/healthz" and "/login" to the forwarder unless
// another site's page sent them, answer every other path from the UI directory.

#include <optional>
#include <string_view>

#include "proxy/exchange.h"
#include "proxy/local_access.h"
#include "proxy/local_answer.h"
#include "proxy/static_files.h"

namespace nesk::proxy {

class Router {
 public:
  Router(StaticFiles files, ForwardHandler forward)
      : files_(std::move(files)), forward_(std::move(forward)) {}

  // The server's own answer, or none when the request goes to `forwarder()`. `authority` is the
  // request's Host field or :authority.
  std::optional<LocalAnswer> answer_locally(const IncomingRequest& request,
                                            std::optional<std::string_view> authority,
                                            const LocalAccess& access) const;

  const ForwardHandler& forwarder() const { return forward_; }

 private:
  StaticFiles files_;
  ForwardHandler forward_;
};

}  // namespace nesk::proxy
