#include "proxy/router.h"

#include "proxy/header_util.h"
#include "proxy/route.h"

namespace nesk::proxy {

std::optional<LocalAnswer> Router::answer_locally(const IncomingRequest& request,
                                                  std::optional<std::string_view> authority,
                                                  const LocalAccess& access) const {
  if (!access.authority_allowed(authority)) return plain_text_answer(403, "forbidden");
  if (route_for(request.target) == Route::static_file) return files_.answer(request);
  // Every Origin field counts: a second one must not slip a foreign origin past the first.
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, "origin") && !access.origin_allowed(std::string_view(value))) {
      return plain_text_answer(403, "forbidden");
    }
  }
  return std::nullopt;
}

}  // namespace nesk::proxy
