#pragma once
// The head of a request to a plain-http upstream, written the way the libcurl client writes it, so
// the upstream sees the same request on either road: the request line, Host from the target,
// Basic authorization from credentials in the URL unless the page sent its own, "Accept: */*"
// unless the page sent an Accept, then the page's fields in order, and the body's length.

#include <cstddef>
#include <string>

#include "proxy/forward/redirect.h"

namespace nesk::proxy::forward {

std::string request_head(const Hop& hop, std::size_t body_size);

}  // namespace nesk::proxy::forward
