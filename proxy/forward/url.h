#pragma once
// http and https URLs read the way browsers read them. libcurl's URL API parses them (host, port,
// dot segments, references relative to a base); a short pass first rewrites the few things the URL
// standard reads differently: blanks trimmed, tabs and line breaks removed, the fragment dropped,
// "\" read as "/", any number of slashes after the scheme, percent-encoded dot segments, and bytes
// that may not stand in a URL percent-encoded. Nothing that is already percent-encoded is decoded.
// Other schemes are refused, so nothing but HTTP is ever fetched.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace nesk::proxy::forward {

struct Url {
  std::string scheme;    // "http" or "https"
  std::string username;  // percent-encoded, as written
  std::string password;  // percent-encoded, as written
  std::string host;      // lower case; IPv6 addresses in brackets
  std::string port;      // empty for the scheme's default port
  std::string path;      // begins with "/"
  std::optional<std::string> query;  // without the "?"

  // The URL as it is requested: no user name or password, no fragment.
  std::string request_url() const;
  bool same_origin(const Url& other) const;
  bool has_credentials() const { return !username.empty() || !password.empty(); }
};

// Parses `input` on its own, or as a reference relative to `base` (a redirect's Location).
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The scheme `input` starts with, in lower case, if it has one.
std::optional<std::string> url_scheme(std::string_view input);

}  // namespace nesk::proxy::forward
