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

inline constexpr const char* kCarriedCookiesVariable = "NESK_RELAUNCH_SESSION_COOKIES";
// Far below the kernel's limit for one environment string, so the exec cannot fail on its size.
inline constexpr std::size_t kCarriedCookiesLimit = 64 * 1024;

std::string encode_cookie_records(const std::vector<CookieRecord>& records);
// Nothing for text that is not a list of cookie records.
std::vector<CookieRecord> decode_cookie_records(std::string_view text);

// Before the exec: reads the session's cookies without holding up the event loop, then calls `done`
// from it with the "NAME=value" variable that carries them to the next image, or none when there
// are none (or too many to carry, or the network side does not answer within 2 seconds).
void collect_session_cookies(WebKitCookieManager* manager, std::function<void(std::optional<std::string>)> done);

// At start, before any other thread runs: takes the carried cookies out of the environment, so no
// program we start inherits them.
std::vector<CookieRecord> take_carried_cookies();

// Adds the cookies and waits until the network side holds them.
void restore_cookies(WebKitCookieManager* manager, const std::vector<CookieRecord>& records);

}  // namespace nesk::platform::gtk
