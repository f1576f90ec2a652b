#pragma once
// Who may use the local server: only requests addressed to the loopback name the window uses
// (Host or :authority "127.0.0.1:<port>" or "localhost:<port>"), and, for forwarded requests,
// only pages of those two origins, as their Origin field and the browser's Sec-Fetch-Site field
// tell. This keeps web pages in the user's browser from reaching the studio server, with the
// user's credentials, through the loopback port (DNS rebinding, cross-site requests, and the simple
// GETs that carry no Origin field).

#include <cstdint>
#include <optional>
#include <string_view>

namespace nesk::proxy {

class LocalAccess {
 public:
  explicit LocalAccess(std::uint16_t port) : port_(port) {}

  // `authority` is the request's Host field or :authority, absent when the request has neither.
  bool authority_allowed(std::optional<std::string_view> authority) const;
  // `origin` is the request's Origin field, absent when the request has none.
  bool origin_allowed(std::optional<std::string_view> origin) const;
  // `site` is the request's Sec-Fetch-Site field, absent when the request has none: the page's own
  // origin ("same-origin") and the user's own typing ("none") may forward.
  static bool fetch_site_allowed(std::optional<std::string_view> site);

 private:
  bool is_local_authority(std::string_view authority) const;

  std::uint16_t port_;
};

}  // namespace nesk::proxy
