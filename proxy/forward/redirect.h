#pragma once
// Which redirects the upstream client follows, and how the request changes on the way.

#include <string_view>
#include <variant>

#include "platform/core/result.h"
#include "proxy/exchange.h"
#include "proxy/forward/url.h"

namespace nesk::proxy::forward {

// One request of a redirect chain.
struct Hop {
  std::string method;
  Url url;
  HeaderList fields;
  bool with_body = true;  // false once a redirect turned the request into a body-less GET
};

struct NotRedirected {};  // the answer goes to the page as it is

// What follows an answer with `status` and `location` (empty when the answer had none) to `hop`:
// the next hop, the answer itself (not a redirect status, or no usable Location), or a failure
// (a Location that leaves http and https).
std::variant<NotRedirected, Hop, Error> next_hop(const Hop& hop, int status, std::string_view location);

}  // namespace nesk::proxy::forward
