// Pure rules of the local server: routes, static paths, the local-access rule, content types,
// HTTP dates and HTTP/1.1 answer framing.

#include <gtest/gtest.h>

#include "proxy/content_types.h"
#include "proxy/http1_head.h"
#include "proxy/http_date.h"
#include "proxy/local_access.h"
#include "proxy/route.h"
#include "proxy/static_path.h"

namespace nesk::proxy {
namespace {

// The table pins the rule to the target's path alone. Paths under "/api/" with at least one more
// path character, and exactly "/healthz" or "/login", are forwarded, each with or without a query.
// Matching is case-sensitive. A trailing slash or an extra character makes the path static, as
// does a query that merely mentions "/api/". So "/api//" forwards, while "/api/?q=1" stays static
// because its path is just "/api/".
TEST(Route, ForwardsApiPathsHealthzAndSignInByPathOnly) {
  const std::pair<const char*, Route> table[] = {
      {"/api/assets", Route::forward},       {"/api/x", Route::forward},
      {"/api/a/b/c?q=1", Route::forward},    {"/api//", Route::forward},
      {"/healthz", Route::forward},          {"/healthz?x=1", Route::forward},
      {"/login", Route::forward},            {"/login?returnTo=%2F%3Fq%3Dx", Route::forward},
      {"/login/", Route::static_file},       {"/login.html", Route::static_file},
      {"/Login", Route::static_file},        {"/x/login", Route::static_file},
      {"/api", Route::static_file},          {"/api/", Route::static_file},
      {"/api?x=/api/y", Route::static_file}, {"/api/?q=1", Route::static_file},
      {"/healthz/", Route::static_file},     {"/healthzz", Route::static_file},
      {"/APIs/x", Route::static_file},       {"/API/x", Route::static_file},
      {"/", Route::static_file},             {"/index.html", Route::static_file},
      {"/x/api/y", Route::static_file},      {"*", Route::static_file},
  };
  // Each failure streams its target, so the report names the failing row.
  for (const auto& [target, expected] : table) EXPECT_EQ(route_for(target), expected) << target;
}

TEST(Route, AbsoluteFormSplitsIntoAuthorityAndPath) {
  auto split = split_absolute_form("http://127.0.0.1:1420/api/x?y=1");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->authority, "127.0.0.1:1420");
  EXPECT_EQ(split->origin_form, "/api/x?y=1");
  split = split_absolute_form("HTTP://localhost:1420?q");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->authority, "localhost:1420");
  EXPECT_EQ(split->origin_form, "/?q");
  EXPECT_FALSE(split_absolute_form("/api/x"));
  EXPECT_FALSE(split_absolute_form("*"));
}

// Accepted targets drop the query and the leading slash, and decode percent escapes exactly once.
// A trailing slash marks a directory and is removed, so "/sub/" gives "sub" and "/" gives the
// empty relative path.
TEST(StaticPath, DecodesSafePaths) {
  struct Case {
    const char* target;
    const char* relative;
    bool directory;
  };
  const Case table[] = {
      {"/", "", true},
      {"/index.html", "index.html", false},
      {"/sub/", "sub", true},
      {"/sub/a%20b.css?v=2", "sub/a b.css", false},
      {"/%E2%9C%93.png", "\xE2\x9C\x93.png", false},
      {"/%252e%252e/x", "%2e%2e/x", false},  // decoded once: a name, not a parent reference
      {"/a..b", "a..b", false},
      {"/.well-known/x", ".well-known/x", false},
  };
  for (const auto& c : table) {
    const auto path = decode_static_path(c.target);
    // The assert stops at the first undecodable row, before `path` is dereferenced.
    ASSERT_TRUE(path) << c.target;
    EXPECT_EQ(path->relative, c.relative) << c.target;
    EXPECT_EQ(path->directory, c.directory) << c.target;
  }
}

// Refused forms are "." and ".." segments, raw or escaped; escaped slashes and backslashes, or raw
// backslashes; NUL bytes; empty segments such as "//" or "/a//b"; drive-letter prefixes, including
// an escaped colon; malformed or truncated escapes; and any target that does not start with "/".
TEST(StaticPath, RefusesEveryWayOutOfTheRoot) {
  const char* table[] = {
      "/..",          "/../secret",      "/sub/../../secret", "/%2e%2e/secret", "/%2E%2E/secret",
      "/.%2e/secret", "/sub/%2e%2e%2f%2e%2e/secret",          "/./index.html",  "/%2e/index.html",
      "/..%2fsecret", "/..%5csecret",    "/sub\\..\\secret",  "/%5c%5cserver",  "/a%00b",
      "/index.html%00.png",              "//etc/passwd",      "/%2fetc/passwd", "/C:/Windows",
      "/c:",          "/C%3a/x",         "/a//b",             "/%",             "/%zz",
      "/%2",          "",                "index.html",        "*",
  };
  for (const char* target : table) EXPECT_FALSE(decode_static_path(target)) << target;
}

// The host matches in any case, but the port must be written exactly as given to the constructor,
// so "01420" and "1421" both fail. A missing port, a missing host, "[::1]", another address or
// name, or text after the port are all refused.
TEST(LocalAccess, AcceptsOnlyTheLoopbackNamesOfItsPort) {
  const LocalAccess access(1420);
  for (const char* ok : {"127.0.0.1:1420", "localhost:1420", "LOCALHOST:1420", "LocalHost:1420"}) {
    EXPECT_TRUE(access.authority_allowed(std::string_view(ok))) << ok;
  }
  for (const char* bad : {"127.0.0.1", "localhost", "127.0.0.1:1421", "127.0.0.1:01420", "evil.example:1420",
                          "127.0.0.2:1420", "[::1]:1420", "127.0.0.1:1420.evil", "", ":1420", "127.0.0.1:"}) {
    EXPECT_FALSE(access.authority_allowed(std::string_view(bad))) << bad;
  }
  // Unlike Origin and Sec-Fetch-Site below, an absent authority is refused.
  EXPECT_FALSE(access.authority_allowed(std::nullopt));
}

// An absent Origin passes. A present one must be the http scheme (any case), a loopback name and
// the exact port, with nothing after it: no slash, no second port. "null" and the empty string are
// refused.
TEST(LocalAccess, OriginMayBeAbsentOrOneOfTheTwoLocalOrigins) {
  const LocalAccess access(1420);
  EXPECT_TRUE(access.origin_allowed(std::nullopt));
  for (const char* ok : {"http://127.0.0.1:1420", "http://localhost:1420", "HTTP://LOCALHOST:1420"}) {
    EXPECT_TRUE(access.origin_allowed(std::string_view(ok))) << ok;
  }
  for (const char* bad : {"null", "", "https://127.0.0.1:1420", "http://127.0.0.1:1420/", "http://evil.example",
                          "http://127.0.0.1:14200", "http://localhost", "file://", "http://127.0.0.1:1420:1420"}) {
    EXPECT_FALSE(access.origin_allowed(std::string_view(bad))) << bad;
  }
}

// The value is compared whole and case-insensitively against "same-origin" and "none". Lists,
// "same-site", prefixes of longer words and the empty value fail. The check is static because it
// needs no port.
TEST(LocalAccess, FetchSiteMayBeAbsentTheSameOriginOrTheUsersOwn) {
  EXPECT_TRUE(LocalAccess::fetch_site_allowed(std::nullopt));
  for (const char* ok : {"same-origin", "none", "Same-Origin"}) {
    EXPECT_TRUE(LocalAccess::fetch_site_allowed(std::string_view(ok))) << ok;
  }
  for (const char* bad : {"cross-site", "same-site", "", "same-origin, cross-site", "same-origins"}) {
    EXPECT_FALSE(LocalAccess::fetch_site_allowed(std::string_view(bad))) << bad;
  }
}

// The type comes from the text after the last dot in the final segment, compared in any case
// ("photo.JPG"). No extension, an unknown one, a dot only in a directory name, or a trailing dot
// fall back to application/octet-stream.
TEST(ContentTypes, TheFrontEndsFilesGetTheirTypes) {
  const std::pair<const char*, const char*> table[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"styles.css", "text/css; charset=utf-8"},
      {"fonts/Inter.ttf", "font/ttf"},
      {"x.woff2", "font/woff2"},
      {"img/logo.png", "image/png"},
      {"photo.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"data.json", "application/json"},
      {"icon.svg", "image/svg+xml"},
      {"manifest.webmanifest", "application/manifest+json"},
      {"favicon.ico", "image/x-icon"},
      {"README", "application/octet-stream"},
      {"archive.tar.unknownext", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const auto& [name, type] : table) EXPECT_EQ(content_type_for(name), type) << name;
}

// The same instant is used both ways as a round trip. Only the fixed form parses: the dashed
// two-digit-year form, an unknown month and empty input give no value.
TEST(HttpDate, FormatsAndParsesTheFixedForm) {
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_FALSE(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"));
  EXPECT_FALSE(parse_http_date("Sun, 06 Xyz 1994 08:49:37 GMT"));
  EXPECT_FALSE(parse_http_date(""));
}

// One row per head: the upstream status and fields, the facts passed in, and the expected choice.
// `present` and `absent` are substrings searched in the written head.
struct HeadCase {
  int status;
  HeaderList headers;
  HeadFacts facts;
  BodyFraming framing;
  bool keep_alive;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// Lowercase "content-length"/"transfer-encoding"/"connection" in `present` show that these fields
// are written anew. ETag and X-Ok keep their spelling. With no length and facts {false, 10, true},
// the body runs until close and keep-alive is off. The same facts with a length keep the
// connection. 204 and 304 carry no framing fields. Equal lengths, even with names in different
// case, merge into one. Differing or listed lengths are dropped in favour of chunked. Framing and
// connection fields never pass, nor do values with CR/LF or names with a space, while a tab inside
// a value is kept.
TEST(Http1Head, ChoosesFramingAndLeavesOutWhatCouldChangeIt) {
  const HeadCase table[] = {
      {200, {{"Content-Length", "5"}}, {}, BodyFraming::length, true, {"content-length: 5\r\n"}, {"transfer-encoding"}},
      {200, {}, {}, BodyFraming::chunked, true, {"transfer-encoding: chunked\r\n"}, {"content-length"}},
      {200, {}, {false, 10, true}, BodyFraming::until_close, false, {"connection: close\r\n"}, {"transfer-encoding"}},
      {200, {{"Content-Length", "3"}}, {false, 10, true}, BodyFraming::length, true, {"connection: keep-alive\r\n"}, {}},
      {200, {{"Content-Length", "5"}}, {true, 11, true}, BodyFraming::none, true, {"content-length: 5\r\n"}, {}},
      {204, {{"Content-Length", "0"}}, {}, BodyFraming::none, true, {}, {"content-length", "transfer-encoding"}},
      {304, {{"ETag", "\"x\""}}, {}, BodyFraming::none, true, {"ETag: \"x\"\r\n"}, {"transfer-encoding"}},
      // Conflicting or unclean lengths are dropped, and the body is chunked instead.
      {200, {{"Content-Length", "5"}, {"Content-Length", "6"}}, {}, BodyFraming::chunked, true, {}, {"content-length"}},
      {200, {{"Content-Length", "5, 5"}}, {}, BodyFraming::chunked, true, {}, {"content-length"}},
      {200, {{"Content-Length", "5"}, {"content-length", "5"}}, {}, BodyFraming::length, true, {"content-length: 5\r\n"}, {}},
      // Upstream framing and connection fields never pass; neither do broken fields.
      {200,
       {{"Transfer-Encoding", "chunked"}, {"Connection", "upgrade"}, {"Keep-Alive", "timeout=5"}, {"Upgrade", "h2c"},
        {"X-Bad", "a\r\nInjected: 1"}, {"Bad Name", "v"}, {"X-Ok", "fine\tvalue"}},
       {},
       BodyFraming::chunked,
       true,
       {"X-Ok: fine\tvalue\r\n"},
       {"Connection:", "Keep-Alive", "Upgrade", "Injected", "Bad Name", "X-Bad"}},
  };
  for (const auto& c : table) {
    std::string out;
    // The result carries both the chosen framing and whether the connection may stay open.
    const auto framing = append_response_head(out, c.status, c.headers, c.facts);
    EXPECT_EQ(framing.framing, c.framing) << out;
    EXPECT_EQ(framing.keep_alive, c.keep_alive) << out;
    // Every head must open with the status line and end with the blank line, whatever was dropped.
    EXPECT_TRUE(out.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << out;
    EXPECT_TRUE(out.ends_with("\r\n\r\n")) << out;
    for (const auto& text : c.present) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    for (const auto& text : c.absent) EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
  }
}

}  // namespace
}  // namespace nesk::proxy
