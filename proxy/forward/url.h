#pragma once
// http and https URLs parsed the way browsers parse them (the URL standard's rules for special
// schemes): blanks trimmed, tabs and line breaks removed, "\" read as "/", dot segments (also
// percent-encoded ones) resolved, bytes that may not stand in a URL percent-encoded. Nothing that is
// already percent-encoded is decoded. Other schemes are refused, so nothing but HTTP is ever fetched.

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

// Percent-decodes `text` (a user name or password) byte for byte.
std::string percent_decode(std::string_view text);

}  // namespace nesk::proxy::forward
