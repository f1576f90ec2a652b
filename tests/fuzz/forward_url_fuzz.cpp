// The forwarder's URL handling: the upstream URL joined with a page's request target, URLs read
// the way browsers read them, redirect targets relative to the request they answer, and Locations
// rewritten onto the local origin. Input: one selector byte, then two texts separated by the first
// line feed (the base or upstream URL, then the reference or target).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "platform/core/ascii.h"
#include "proxy/forward/proxy_request.h"
#include "proxy/forward/redirect.h"
#include "proxy/forward/url.h"

namespace {

using nesk::proxy::HeaderList;
using namespace nesk::proxy::forward;

// No blanks, controls or `forbidden` characters; bytes past ASCII only when `non_ascii` (a host
// name in UTF-8, which the client converts to its ASCII form when it connects).
bool plain(std::string_view text, std::string_view forbidden, bool non_ascii = false) {
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f || (c > 0x7f && !non_ascii) ||
        forbidden.find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A URL as it is handed to the upstream client: http(s), a host, a path, nothing that could end
// the request line early or be read two ways; and reading it again gives the same URL.
void check_url(const Url& url) {
  NESK_FUZZ_CHECK(url.scheme == "http" || url.scheme == "https");
  NESK_FUZZ_CHECK(!url.host.empty());
  NESK_FUZZ_CHECK(plain(url.host, "/?#@\\", true));
  NESK_FUZZ_CHECK(plain(url.port, "/?#@\\:"));
  NESK_FUZZ_CHECK(!url.path.empty() && url.path.front() == '/');
  NESK_FUZZ_CHECK(plain(url.path, "?#\\"));
  NESK_FUZZ_CHECK(!url.query || plain(*url.query, "#"));
  NESK_FUZZ_CHECK(plain(url.username, "/?#@:\\"));
  NESK_FUZZ_CHECK(plain(url.password, "/?#@\\"));

  const auto again = parse_url(url.request_url());
  NESK_FUZZ_CHECK(again.ok());
  NESK_FUZZ_CHECK(again->request_url() == url.request_url());
  NESK_FUZZ_CHECK(again->same_origin(url));
}

void check_redirect(const Url& from, std::string_view method, int status, std::string_view location) {
  Hop hop{std::string(method), from,
          HeaderList{{"Authorization", "Basic x"}, {"Cookie", "a=1"}, {"Content-Type", "text/plain"},
                     {"Accept", "*/*"}},
          true};
  const auto next = next_hop(hop, status, location);
  if (const Hop* to = std::get_if<Hop>(&next)) {
    check_url(to->url);
    if (!to->url.same_origin(from)) {
      for (const auto& [name, value] : to->fields) {
        NESK_FUZZ_CHECK(!nesk::platform::iequals(name, "authorization") && !nesk::platform::iequals(name, "cookie"));
      }
    }
    if (!to->with_body) NESK_FUZZ_CHECK(to->method == "GET");
  } else if (std::holds_alternative<NotRedirected>(next)) {
    NESK_FUZZ_CHECK(true);
  }
}

// A Location rewritten onto the local origin is a path on it, never another host's address.
void check_local_location(std::string_view location, const Url& upstream) {
  const auto local = local_location(location, upstream);
  if (!local) return;
  NESK_FUZZ_CHECK(local->starts_with('/') && !local->starts_with("//") && !local->starts_with("/\\"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto split = input.find('\n');
  const std::string_view first = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  (void)url_scheme(input);
  const auto base = parse_url(first);
  if (base) check_url(*base);

  // The upstream URL and a page's request target, as the forwarder joins them.
  if (const auto joined = parse_url(nesk::proxy::join_target(first, second))) check_url(*joined);

  if (base) {
    if (const auto relative = parse_url(second, &*base)) check_url(*relative);
    constexpr int kStatuses[] = {301, 302, 303, 307, 308, 200, 300, 304};
    constexpr std::string_view kMethods[] = {"GET", "POST", "HEAD", "PUT"};
    check_redirect(*base, kMethods[(selector >> 3) % 4], kStatuses[selector % 8], second);
  }
  if (base) check_local_location(second, *base);
  return 0;
}
