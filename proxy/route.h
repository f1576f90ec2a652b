#pragma once
// Which service answers a request, decided by its path alone (the query plays no part).

#include <optional>
#include <string>
#include <string_view>

namespace nesk::proxy {

enum class Route {
  // "/api/" followed by at least one character, "/healthz" exactly, or "/login" exactly (the
  // studio server's own sign-in page, so its session cookie lands on the local origin): any method
  forward,
  static_file,  // every other path: the UI directory, GET and HEAD only
};

// `target` is the request target in origin form ("/path?query").
Route route_for(std::string_view target);

// The path part of an origin-form target: everything before the first "?".
std::string_view target_path(std::string_view target);

// A request target in absolute form ("http://host:port/path?query"), split into its authority and
// its origin form ("/path?query", "/" when the path is empty).
struct AbsoluteTarget {
  std::string_view authority;
  std::string origin_form;
};
std::optional<AbsoluteTarget> split_absolute_form(std::string_view target);

}  // namespace nesk::proxy
