#pragma once
// Turns a request path into a path relative to the UI directory, refusing every form that could
// name something outside it.

#include <optional>
#include <string>
#include <string_view>

namespace nesk::proxy {

struct StaticPath {
  std::string relative;  // percent-decoded, "/"-separated, no leading "/"; empty for the root
  bool directory = false;  // the request path ends in "/"
};

// Absent for: a target that is not a path, a bad percent escape, a decoded NUL or backslash, an
// empty, "." or ".." segment (decoded, so "%2e%2e" counts), an absolute path ("//x") and a drive
// prefix ("C:"). Such requests answer 404 like any missing file.
std::optional<StaticPath> decode_static_path(std::string_view target);

}  // namespace nesk::proxy
