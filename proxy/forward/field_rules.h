#pragma once
// What may cross the proxy in a header field or a method name, in either direction.

#include <string_view>

#include "proxy/exchange.h"

namespace nesk::proxy::forward {

// One of the nine connection-specific fields that never cross the proxy, in any case.
bool is_hop_by_hop(std::string_view name);

// The page's fields as they go upstream: without hop-by-hop fields and Host, without fields that are
// not valid HTTP, values trimmed of surrounding blanks; repeated fields keep their order.
HeaderList upstream_request_fields(const HeaderList& page_fields);

// The upstream answer's fields as they go to the page: without hop-by-hop fields and without fields
// that are not valid HTTP; repeated fields (Set-Cookie) keep all their values in order.
HeaderList page_answer_fields(HeaderList upstream_fields);

// The page's status: the upstream one when it lies in 100..999, else 200.
int page_status(int upstream_status);

}  // namespace nesk::proxy::forward
