#pragma once
// Which redirects the upstream client follows, and how the request changes on the way.

#include <optional>
#include <string>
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
  bool follow = true;     // false: redirect answers go to the page as they are
};

// Whether sending `method` twice does what sending it once does (GET, HEAD, OPTIONS, PUT, DELETE):
// only such a request may be sent again after its connection failed with the request on its way.
bool idempotent(std::string_view method);

struct NotRedirected {};  // the answer goes to the page as it is

// What follows an answer with `status` and `location` (empty when the answer had none) to `hop`:
// the next hop, the answer itself (not a redirect status, no usable Location, or a hop that follows
// no redirects), or a failure (a Location that leaves http and https).
std::variant<NotRedirected, Hop, Error> next_hop(const Hop& hop, int status, std::string_view location);

// A Location on the upstream's own origin, under its path, as the same place on the local origin,
// the way a reverse proxy rewrites the redirects it passes on: "http://studio:4317/base/x?y" from
// the upstream "http://studio:4317/base" becomes "/x?y". None for any other Location.
std::optional<std::string> local_location(std::string_view location, const Url& upstream);

}  // namespace nesk::proxy::forward
