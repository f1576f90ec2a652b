#include "proxy/forward/redirect.h"

#include <algorithm>

#include "platform/core/ascii.h"
#include "proxy/header_util.h"

namespace nesk::proxy::forward {
namespace {

void drop_fields(HeaderList& fields, std::initializer_list<std::string_view> names) {
  std::erase_if(fields, [&](const auto& field) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return platform::iequals(field.first, name); });
  });
}

}  // namespace

std::variant<NotRedirected, Hop, Error> next_hop(const Hop& hop, int status, std::string_view location) {
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
    return NotRedirected{};
  }
  if (location.empty()) return NotRedirected{};
  // A Location in another scheme is a redirect we refuse; one that does not parse is no redirect.
  if (auto scheme = url_scheme(location); scheme && *scheme != "http" && *scheme != "https") {
    return make_error("redirect refused: URL scheme is not allowed: " + *scheme);
  }
  auto target = parse_url(location, &hop.url);
  if (!target) return NotRedirected{};

  Hop next{hop.method, std::move(*target), hop.fields, hop.with_body};
  bool to_get = (status == 303 && hop.method != "HEAD") ||
                ((status == 301 || status == 302) && hop.method == "POST");
  if (to_get) {
    next.method = "GET";
    next.with_body = false;
    drop_fields(next.fields,
                {"content-type", "content-length", "content-encoding", "transfer-encoding"});
  }
  if (!next.url.same_origin(hop.url)) {
    drop_fields(next.fields, {"authorization", "cookie", "proxy-authorization"});
  }
  return next;
}

}  // namespace nesk::proxy::forward
