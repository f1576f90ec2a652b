/*
 * Decides where a redirect takes a request and how: the next hop with its method, body and fields
 * adjusted, a refusal for a scheme other than http or https, or no redirect at all. It also turns
 * an absolute Location under the upstream's origin and path back into a path on the page's own
 * address, and says which methods may be sent twice.
 */
#include "proxy/forward/redirect.h"

#include <algorithm>

#include "platform/core/ascii.h"
#include "proxy/header_util.h"

namespace nesk::proxy::forward {
namespace {

// Names match in any letter case, and every field with one of them goes, duplicates included.
void drop_fields(HeaderList& fields, std::initializer_list<std::string_view> names) {
  std::erase_if(fields, [&](const auto& field) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return platform::iequals(field.first, name); });
  });
}

}  // namespace

// Any method not listed here, such as POST, counts as one that must not be sent twice.
bool idempotent(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT" || method == "DELETE";
}

std::variant<NotRedirected, Hop, Error> next_hop(const Hop& hop, int status, std::string_view location) {
  if (!hop.follow) return NotRedirected{};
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

  Hop next{hop.method, std::move(*target), hop.fields, hop.with_body, hop.follow};
  // A POST answered by 302 goes on as a GET without body; a HEAD answered by 303 stays a HEAD; 307
  // and 308 keep the method and body.
  bool to_get = (status == 303 && hop.method != "HEAD") ||
                ((status == 301 || status == 302) && hop.method == "POST");
  if (to_get) {
    next.method = "GET";
    next.with_body = false;
    drop_fields(next.fields,
                {"content-type", "content-length", "content-encoding", "transfer-encoding"});
  }
  // Credentials go only to the origin they were sent to.
  if (!next.url.same_origin(hop.url)) {
    drop_fields(next.fields, {"authorization", "cookie", "proxy-authorization"});
  }
  return next;
}

std::optional<std::string> local_location(std::string_view location, const Url& upstream) {
  // Relative references already resolve against the page's own address.
  if (!url_scheme(location) && !location.starts_with("//")) return std::nullopt;
  const auto target = parse_url(location, &upstream);
  if (!target || !target->same_origin(upstream)) return std::nullopt;
  // With upstream path "/api", the location path "/api/x" with query "q=1" gives "/x?q=1"; "/apix"
  // gives none, and "/api" gives "/".
  const std::string_view base = upstream.path == "/" ? std::string_view() : std::string_view(upstream.path);
  std::string_view path = target->path;
  if (!path.starts_with(base) || (path.size() > base.size() && path[base.size()] != '/')) return std::nullopt;
  path.remove_prefix(base.size());
  std::string local;
  // "//host/x" would name another host: "/." keeps it a path, as the URL standard writes such paths.
  if (path.starts_with("//")) local = "/.";
  local += path.empty() ? std::string_view("/") : path;
  if (target->query) local += "?" + *target->query;
  // The fragment is copied from the Location as written.
  if (const auto fragment = location.find('#'); fragment != std::string_view::npos) local += location.substr(fragment);
  return local;
}

}  // namespace nesk::proxy::forward
