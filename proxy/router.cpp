/*
 * Decides each request in a fixed order. A foreign authority gets 403, and a static path goes to
 * the files whatever its Origin. Only forwarded paths have every Origin and Sec-Fetch-Site field
 * checked, and any failing one gives 403. No answer means forward.
 */
#include "proxy/router.h"

#include "platform/core/ascii.h"
#include "proxy/route.h"

namespace nesk::proxy {

std::optional<LocalAnswer> Router::answer_locally(const IncomingRequest& request,
                                                  std::optional<std::string_view> authority,
                                                  const LocalAccess& access) const {
  if (!access.authority_allowed(authority)) return plain_text_answer(403, "forbidden");
  if (route_for(request.target) == Route::static_file) return files_.answer(request);
  // Every field counts: a second one must not slip a foreign page past the first.
  for (const auto& [name, value] : request.headers) {
    const std::string_view field(value);
    if ((platform::iequals(name, "origin") && !access.origin_allowed(field)) ||
        (platform::iequals(name, "sec-fetch-site") && !LocalAccess::fetch_site_allowed(field))) {
      return plain_text_answer(403, "forbidden");
    }
  }
  return std::nullopt;
}

}  // namespace nesk::proxy
