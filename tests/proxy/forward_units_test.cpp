// The forwarder's pure rules: URL parsing and target building, header fields in both directions,
// the status rule, and the reading of answer heads.

#include <gtest/gtest.h>

#include "proxy/forward/field_rules.h"
#include "proxy/forward/proxy_request.h"
#include "proxy/forward/response_head.h"
#include "proxy/forward/upstream_base.h"
#include "platform/core/percent_decode.h"
#include "proxy/forward/url.h"

namespace nesk::proxy::forward {
namespace {

struct UrlCase {
  std::string input;
  std::string expected;  // the request URL, or "error: <message>"
};

std::string parsed(const std::string& input, const Url* base = nullptr) {
  auto url = parse_url(input, base);
  return url ? url->request_url() : "error: " + url.message();
}

TEST(ForwardUrl, ParsesLikeABrowser) {
  const UrlCase cases[] = {
      {"http://h:4317/api/assets?page=2", "http://h:4317/api/assets?page=2"},
      {"HTTP://H.Example:80/x", "http://h.example/x"},
      {"https://h:443/x", "https://h/x"},
      {"http://h:8080", "http://h:8080/"},
      {"  http://h/x \n", "http://h/x"},
      {"http://h/a\tb\nc", "http://h/abc"},
      {"http://h\\api\\x", "http://h/api/x"},
      {"http:h/x", "http://h/x"},
      {"http://[::1]:4317/x", "http://[::1]:4317/x"},
      // Dot segments resolve, also percent-encoded ones; empty segments stay.
      {"http://h/api/../healthz", "http://h/healthz"},
      {"http://h/api/%2e%2E/healthz", "http://h/healthz"},
      {"http://h/api/./x/.", "http://h/api/x/"},
      {"http://h/../../x", "http://h/x"},
      {"http://h/api//x", "http://h/api//x"},
      // Encoded bytes are kept as they are; bytes that may not stand in a URL are encoded.
      {"http://h/api/a%2Fb%20c?q=%C3%A9&x=%zz", "http://h/api/a%2Fb%20c?q=%C3%A9&x=%zz"},
      {"http://h/api/a b{}?q=a b'c{}", "http://h/api/a%20b%7B%7D?q=a%20b%27c{}"},
      {"http://h/\xE2\x82\xAC", "http://h/%E2%82%AC"},
      {"http://h/x#frag", "http://h/x"},
      // A percent-encoded host is decoded and then read as the address it names, as it is reached.
      {"http://h%2Eexample/x", "http://h.example/x"},
      {"http://100.27%2e4318/x", "http://100.27.16.222/x"},
      {"http://u%40v:p@127.0%2e1/x", "http://127.0.0.1/x"},
      // What is not an http(s) URL with a host fails.
      {"", "error: relative URL without a base"},
      {"/api/x", "error: relative URL without a base"},
      {"file:///etc/passwd/api/x", "error: URL scheme is not allowed: file"},
      {"ftp://h/x", "error: URL scheme is not allowed: ftp"},
      {"h:4317/api/x", "error: URL scheme is not allowed: h"},
      {"http:///x", "http://x/"},
      {"http://:80/x", "error: empty host"},
      {"http://", "error: empty host"},
      {"http://h:99999/", "error: invalid port number"},
      {"http://h:12a/", "error: invalid port number"},
      {"http://h /api/x", "error: invalid host"},
      {"http://h%00/x", "error: invalid host"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(ForwardUrl, KeepsCredentialsApartFromTheRequestUrl) {
  auto url = parse_url("http://us%40er:pa ss@h:1/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->request_url(), "http://h:1/x");
  EXPECT_EQ(url->username, "us%40er");
  EXPECT_EQ(url->password, "pa%20ss");
  EXPECT_EQ(platform::percent_decode(url->password), "pa ss");
  EXPECT_TRUE(url->has_credentials());
}

TEST(ForwardUrl, ResolvesReferencesAgainstABase) {
  auto base = parse_url("http://h:1/a/b?x");
  ASSERT_TRUE(base);
  const UrlCase cases[] = {
      {"/c", "http://h:1/c"},
      {"c", "http://h:1/a/c"},
      {"../c", "http://h:1/c"},
      {"./", "http://h:1/a/"},
      {"?y", "http://h:1/a/b?y"},
      {"", "http://h:1/a/b?x"},
      {"#f", "http://h:1/a/b?x"},
      {"//o:2/p", "http://o:2/p"},
      {"\\\\o\\p", "http://o/p"},
      {"https://o/p", "https://o/p"},
      {"http:c", "http://h:1/a/c"},
      {"ftp://o/", "error: URL scheme is not allowed: ftp"},
      {"file:///etc/passwd", "error: URL scheme is not allowed: file"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input, &*base), c.expected) << c.input;
}

TEST(ForwardUrl, SameOriginComparesSchemeHostAndPort) {
  auto a = *parse_url("http://h:1/a");
  EXPECT_TRUE(a.same_origin(*parse_url("http://H:1/b?q")));
  EXPECT_FALSE(a.same_origin(*parse_url("https://h:1/a")));
  EXPECT_FALSE(a.same_origin(*parse_url("http://h:2/a")));
  EXPECT_FALSE(a.same_origin(*parse_url("http://g:1/a")));
}

TEST(ForwardTarget, JoinsUpstreamWithoutItsTrailingSlashesAndThePageTarget) {
  struct Case {
    std::string upstream, target, expected;
  } cases[] = {
      {"http://h:4317///", "/api/assets?page=2", "http://h:4317/api/assets?page=2"},
      {"http://h:4317/base/", "/api/assets?page=2", "http://h:4317/base/api/assets?page=2"},
      {"http://h:4317", "/healthz?probe=1", "http://h:4317/healthz?probe=1"},
      {"http://h", "", "http://h/"},
      {"http://h", "//evil.example/x", "http://h//evil.example/x"},
      {"", "/api/x", "/api/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_target(c.upstream, c.target), c.expected);
  // Joined as texts first: the page's "//" never names another host.
  EXPECT_EQ(parsed(join_target("http://h", "//evil.example/x")), "http://h//evil.example/x");
}

// Every URL the read-once upstream joins must be the one the full reading of the joined text gives.
TEST(ForwardTarget, JoinsToTheParsedUpstreamOnlyWhereTheFullReadingAgrees) {
  const std::string upstreams[] = {
      "http://127.0.0.1:4317", "http://h:4317/", "http://h:4317///", "http://h/base/", "https://h.example:443/a/b",
      "http://h:80", "http://100.27.4318", "HTTP://H:1", "http://H:1", "http://u:p@h:1", "http://h%2e:1",
      "http://[::1]:1", "http://h:1/a/../b", "http://h:1/a b", "http://h:1/a%2e", "http://h:1?x=1", "http://h:1#f",
      " http://h:1", "http://h:1	", "http://h:1/a//b", "ftp://h:1", "", "http://:1", "http://h:99999"};
  const std::string targets[] = {
      "/api/assets?page=2", "/api/1k.json", "/", "/healthz?probe=1", "/api/a,b;c=d@e:f~g!$&()*+",
      "/api/x?q=%C3%A9&x=%zz&y=/?z", "/api/x?", "/api/x?a b", "/api/x?q='", "/api/x?q={}", "/api/../healthz",
      "/api/./x", "/api/%2e%2e/x", "/api/a%2Fb", "/api//x", "/api/x/", "//evil.example/x", "", "api/x",
      "/api/a b", "/api/\\x", "/api/x#frag", "/api/\xE2\x82\xAC", "/api/x?q=a\\b", "/api/...", "/api/x.."};
  std::size_t joined = 0;
  for (const auto& upstream : upstreams) {
    const UpstreamBase base(upstream);
    for (const auto& target : targets) {
      const auto quick = base.join(target);
      if (!quick) continue;
      ++joined;
      const auto full = parse_url(join_target(upstream, target));
      ASSERT_TRUE(full) << upstream << " + " << target;
      EXPECT_EQ(quick->request_url(), full->request_url()) << upstream << " + " << target;
      EXPECT_EQ(quick->path, full->path) << upstream << " + " << target;
      EXPECT_EQ(quick->query, full->query) << upstream << " + " << target;
      EXPECT_EQ(quick->username + ":" + quick->password, full->username + ":" + full->password);
    }
  }
  // The usual requests take the quick road.
  EXPECT_GT(joined, 30u);
  for (const char* target : {"/api/assets?page=2", "/api/1k.json", "/healthz?probe=1", "/"}) {
    EXPECT_TRUE(UpstreamBase("http://127.0.0.1:4317").join(target)) << target;
    EXPECT_TRUE(UpstreamBase("https://h.example/base/").join(target)) << target;
  }
}

TEST(ForwardFields, RequestFieldsLoseHopByHopHostAndInvalidFields) {
  const HeaderList page = {
      {"Host", "127.0.0.1:1420"},     {"Connection", "keep-alive, X-Custom"},
      {"Keep-Alive", "timeout=5"},    {"TE", "trailers"},
      {"Trailer", "X"},               {"Transfer-Encoding", "chunked"},
      {"Upgrade", "h2c"},             {"Proxy-Authorization", "Basic eA=="},
      {"Proxy-Connection", "close"},  {"Proxy-Authenticate", "Basic"},
      {"Cookie", "a=1"},              {"X-Custom", "kept, because listed fields stay"},
      {"Cookie", "b=2"},              {"Accept-Encoding", "gzip"},
      {"X-Blank", "  "},              {"X-Trimmed", " \tv\t "},
      {"X-Injected", "a\r\nEvil: 1"}, {"X-Nul", std::string("a\0b", 3)},
      {"Bad Name", "v"},              {":authority", "h"},
      {"", "v"},                      {"X-Obs", "caf\xC3\xA9"},
  };
  const HeaderList expected = {
      {"Cookie", "a=1"},  {"X-Custom", "kept, because listed fields stay"},
      {"Cookie", "b=2"},  {"Accept-Encoding", "gzip"},
      {"X-Blank", ""},    {"X-Trimmed", "v"},
      {"X-Obs", "caf\xC3\xA9"},
  };
  EXPECT_EQ(upstream_request_fields(page), expected);
}

TEST(ForwardFields, AnswerFieldsLoseHopByHopOnlyAndKeepRepeats) {
  const HeaderList upstream = {
      {"Set-Cookie", "a=1"},         {"Connection", "close"},
      {"Transfer-Encoding", "chunked"}, {"Set-Cookie", "b=2"},
      {"Host", "upstream"},          {"Keep-Alive", "timeout=5"},
      {"Set-Cookie", "c=3"},         {"Content-Encoding", "gzip"},
      {"Bad Name", "x"},             {"X-Bad", "a\nb"},
      {"PROXY-AUTHENTICATE", "x"},   {"Upgrade", "x"},
  };
  const HeaderList expected = {
      {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Host", "upstream"},
      {"Set-Cookie", "c=3"}, {"Content-Encoding", "gzip"},
  };
  EXPECT_EQ(page_answer_fields(upstream), expected);
}

TEST(ForwardFields, StatusOutsideTheHttpRangeBecomes200) {
  const std::pair<int, int> cases[] = {{0, 200},   {99, 200},  {100, 100}, {204, 204},
                                       {599, 599}, {999, 999}, {1000, 200}, {-1, 200}};
  for (auto [in, out] : cases) EXPECT_EQ(page_status(in), out) << in;
}

TEST(ForwardResponseHead, ReadsBlocksInterimAnswersAndFoldedLines) {
  ResponseHead head;
  EXPECT_FALSE(head.add_line("HTTP/1.1 100 Continue\r\n"));
  EXPECT_TRUE(head.add_line("\r\n"));
  EXPECT_EQ(head.status(), 100);
  EXPECT_FALSE(head.add_line("HTTP/1.1 201 Created\r\n"));
  EXPECT_FALSE(head.add_line("Location:  /next \r\n"));
  EXPECT_FALSE(head.add_line("X-Folded: one\r\n"));
  EXPECT_FALSE(head.add_line(" \t two\r\n"));
  EXPECT_FALSE(head.add_line("no colon here\r\n"));
  EXPECT_FALSE(head.add_line("x-empty:\r\n"));
  EXPECT_TRUE(head.add_line("\r\n"));
  EXPECT_EQ(head.status(), 201);
  EXPECT_EQ(head.field("LOCATION"), "/next");
  const HeaderList expected = {{"Location", "/next"}, {"X-Folded", "one two"}, {"x-empty", ""}};
  EXPECT_EQ(head.fields(), expected);

  ResponseHead h2;
  EXPECT_FALSE(h2.add_line("HTTP/2 404 \r\n"));
  EXPECT_TRUE(h2.add_line("\r\n"));
  EXPECT_EQ(h2.status(), 404);
}

}  // namespace
}  // namespace nesk::proxy::forward
