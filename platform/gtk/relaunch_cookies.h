#pragma once
// A relaunch replaces the process, and with it the cookies that live only as long as a browsing
// session: the studio server's sign-in among them. They are handed to the next image through its
// environment (never written to disk) and put back before the first page loads, so a relaunch does
// not sign the user out. Lasting cookies are on disk already.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nesk::platform::gtk {

struct CookieRecord {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool secure = false;
  bool http_only = false;
  int same_site = 0;  // SoupSameSitePolicy

  friend bool operator==(const CookieRecord&, const CookieRecord&) = default;
};

// Far below the kernel's limit for one environment string, so the exec cannot fail on its size.
inline constexpr std::size_t kCarriedCookiesLimit = 64 * 1024;

std::string encode_cookie_records(const std::vector<CookieRecord>& records);
// Nothing for text that is not a list of cookie records.
std::vector<CookieRecord> decode_cookie_records(std::string_view text);

// The environment variable that carries them is the application's to name (`variable`); with no
// name nothing is carried.

// Before the exec: reads the session's cookies without holding up the event loop, then calls `done`
// from it with the "NAME=value" variable that carries them to the next image, or none when there
// are none (or too many to carry, or the network side does not answer within 2 seconds).
void collect_session_cookies(WebKitCookieManager* manager, std::string_view variable,
                             std::function<void(std::optional<std::string>)> done);

// At start, before any other thread runs: takes the carried cookies out of the environment, so no
// program we start inherits them.
std::vector<CookieRecord> take_carried_cookies(std::string_view variable);

// Adds the cookies without holding up the event loop, then calls `then` from it once the network
// side holds them all, or after 2 seconds without that answer. With no cookies, `then` runs at once.
void restore_cookies(WebKitCookieManager* manager, const std::vector<CookieRecord>& records,
                     std::function<void()> then);

}  // namespace nesk::platform::gtk
