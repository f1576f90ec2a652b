#pragma once
// The upstream URL read once. Reading the joined URL of every request through the whole URL
// parser costs more than the rest of the request's own work; when the upstream URL is written
// exactly as the parser gives it back, a target made only of characters the URL standard leaves
// alone, without dot segments, is joined to it directly, and gives exactly the URL the full
// reading of the joined text would.

#include <optional>
#include <string>
#include <string_view>

#include "proxy/forward/url.h"

namespace nesk::proxy::forward {

class UpstreamBase {
 public:
  // `upstream` as configured.
  explicit UpstreamBase(std::string_view upstream);

  // The upstream URL without its trailing "/", parsed; none when it is not an http(s) URL.
  const std::optional<Url>& url() const { return url_; }

  // The URL of the upstream joined with `target` (path and query as received), or none when the
  // target, or the upstream, needs the full reading.
  std::optional<Url> join(std::string_view target) const;

 private:
  std::optional<Url> url_;
  bool joinable_ = false;  // its path is the prefix every plain target's path is appended to
};

}  // namespace nesk::proxy::forward
