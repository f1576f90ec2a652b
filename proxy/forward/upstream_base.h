#pragma once
// The upstream URL read once. Reading the joined URL of every request through the whole URL
// parser costs more than the rest of the request's own work; a target made only of characters the
// URL standard leaves alone, without dot segments, is joined to the parsed upstream directly, and
// gives exactly the URL the full reading would.

#include <optional>
#include <string>
#include <string_view>

#include "proxy/forward/url.h"

namespace nesk::proxy::forward {

class UpstreamBase {
 public:
  // `upstream` as configured; only a plain one (scheme, host, port and a plain path, nothing the
  // URL standard would rewrite) is kept for joining.
  explicit UpstreamBase(std::string_view upstream);

  // The URL of the upstream joined with `target` (path and query as received), or none when the
  // target, or the upstream, needs the full reading.
  std::optional<Url> join(std::string_view target) const;

 private:
  std::optional<Url> base_;  // its path is the prefix every target's path is appended to
};

}  // namespace nesk::proxy::forward
