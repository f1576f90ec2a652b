#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT") for Last-Modified and If-Modified-Since.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace nesk::proxy {

std::string format_http_date(std::time_t time);
// Accepts the preferred IMF-fixdate form only, which is what every current client sends.
std::optional<std::time_t> parse_http_date(std::string_view text);

}  // namespace nesk::proxy
