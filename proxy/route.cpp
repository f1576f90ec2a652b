/*
 * Classifies request targets by path and splits absolute-form targets. The returned authority
 * views into the caller's target, which must outlive it.
 */
#include "proxy/route.h"

#include "platform/core/ascii.h"

namespace nesk::proxy {

std::string_view target_path(std::string_view target) {
  return target.substr(0, target.find('?'));
}

Route route_for(std::string_view target) {
  const std::string_view path = target_path(target);
  constexpr std::string_view api = "/api/";
  // The path must be longer than "/api/", so "/api/" itself and "/api" are static files, while
  // "/api/x?y" forwards.
  if (path.size() > api.size() && path.starts_with(api)) return Route::forward;
  if (path == "/healthz" || path == "/login") return Route::forward;
  return Route::static_file;
}

}  // namespace nesk::proxy

namespace nesk::proxy {

std::optional<AbsoluteTarget> split_absolute_form(std::string_view target) {
  std::size_t scheme_end = 0;
  if (target.size() >= 7 && platform::iequals(target.substr(0, 7), "http://")) {
    scheme_end = 7;
  } else if (target.size() >= 8 && platform::iequals(target.substr(0, 8), "https://")) {
    scheme_end = 8;
  } else {
    return std::nullopt;
  }
  const std::string_view rest = target.substr(scheme_end);
  const std::size_t end = std::min(rest.find_first_of("/?"), rest.size());
  const std::string_view after = rest.substr(end);
  AbsoluteTarget result{rest.substr(0, end), {}};
  if (after.empty() || after.front() != '/') result.origin_form = "/";
  result.origin_form += after;
  return result;
}

}  // namespace nesk::proxy
