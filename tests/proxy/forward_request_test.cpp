// What goes upstream and what comes back: targets, methods, header fields in both directions, the
// request body and its limit, and the forwarder's own answers.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "forward_support.h"

namespace nesk::proxy::testing {
namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";

// The forwarder's own answer: the status, a single Content-Type field, the text, finished.
void expect_own_answer(FakeExchange& exchange, int status, const std::string& text) {
  EXPECT_EQ(exchange.status, status);
  EXPECT_EQ(exchange.headers, (HeaderList{{"Content-Type", kPlainText}}));
  EXPECT_EQ(exchange.body, text);
  EXPECT_TRUE(exchange.finished);
  EXPECT_FALSE(exchange.aborted);
}

std::string ok_answer(const ReceivedRequest&) { return answer(200, "ok"); }

// Answers one request with its target, then closes the connection.
void answer_once_and_close(UpstreamConnection& connection) {
  if (auto request = connection.read_request()) connection.send(answer(200, request->target));
}

TEST(ForwardTarget, UpstreamSeesBasePathAndThePagePathAndQuery) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(ok_answer));
  struct Case {
    std::string upstream_suffix, target, expected;
  } cases[] = {
      {"///", "/api/assets?page=2", "/api/assets?page=2"},
      {"/base/", "/api/assets?page=2", "/base/api/assets?page=2"},
      {"", "/healthz?probe=1", "/healthz?probe=1"},
      {"", "/api/../healthz", "/healthz"},
      {"", "/api/%2e%2e/healthz", "/healthz"},
      {"/base", "/api/./x/../y", "/base/api/y"},
      {"", "/api//double//slash", "/api//double//slash"},
      {"", "/api/a%2Fb%20c?q=%C3%A9&x=%zz&y=a+b", "/api/a%2Fb%20c?q=%C3%A9&x=%zz&y=a+b"},
      {"", "//api/x", "//api/x"},
      {"", "", "/"},
  };
  for (const auto& c : cases) {
    auto state = make_state(upstream.url() + c.upstream_suffix);
    auto exchange = forward(state, get(c.target));
    EXPECT_EQ(exchange->status, 200) << c.target;
    ASSERT_FALSE(upstream.requests().empty());
    EXPECT_EQ(upstream.requests().back().target, c.expected) << c.upstream_suffix << c.target;
  }
}

TEST(ForwardTarget, AnUnusableUpstreamGives502AndNeverALocalFile) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(ok_answer));
  const std::pair<std::string, std::string> cases[] = {
      {"", "upstream: relative URL without a base"},
      {"file:///etc/passwd#", "upstream: URL scheme is not allowed: file"},
      {"file:///etc", "upstream: URL scheme is not allowed: file"},
      {"ftp://127.0.0.1:" + std::to_string(upstream.port()), "upstream: URL scheme is not allowed: ftp"},
      {"127.0.0.1:" + std::to_string(upstream.port()), "upstream: relative URL without a base"},
      {"localhost:" + std::to_string(upstream.port()), "upstream: URL scheme is not allowed: localhost"},
      {"http://:" + std::to_string(upstream.port()), "upstream: empty host"},
      {upstream.url() + " ", "upstream: invalid port number"},
      {"http://127.0.0.1 :" + std::to_string(upstream.port()), "upstream: invalid host"},
  };
  for (const auto& [base, text] : cases) {
    auto exchange = forward(make_state(base), get("/api/x"));
    expect_own_answer(*exchange, 502, text);
  }
  EXPECT_EQ(upstream.connections(), 0);
}

TEST(ForwardTarget, AnUnreachableUpstreamGives502OnOneLine) {
  // A port that was just free: nothing listens there.
  int port;
  { ScriptedUpstream closed(ScriptedUpstream::serve(ok_answer)); port = closed.port(); }
  auto exchange = forward(make_state("http://127.0.0.1:" + std::to_string(port)), get("/api/x"));
  EXPECT_EQ(exchange->status, 502);
  EXPECT_EQ(exchange->headers, (HeaderList{{"Content-Type", kPlainText}}));
  EXPECT_TRUE(exchange->body.starts_with("upstream: ")) << exchange->body;
  EXPECT_GT(exchange->body.size(), 10u);
  EXPECT_EQ(exchange->body.find_first_of("\r\n"), std::string::npos);
}

TEST(ForwardMethod, AnyTokenIsCarriedByNameAndOthersAreRefused) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(ok_answer));
  auto state = make_state(upstream.url());
  for (const char* method : {"GET", "DELETE", "OPTIONS", "PATCH", "PROPFIND", "M-SEARCH"}) {
    auto exchange = forward(state, {method, "/api/x", {}});
    EXPECT_EQ(exchange->status, 200) << method;
    EXPECT_EQ(upstream.requests().back().method, method);
    EXPECT_EQ(upstream.requests().back().raw.find("Content-Length"), std::string::npos) << method;
  }
  auto before = upstream.requests().size();
  for (const char* method : {"", "GE T", "B@D", "GET\r\nX: 1"}) {
    auto exchange = forward(state, {method, "/api/x", {}}, std::string(11'000'000, 'x'));
    expect_own_answer(*exchange, 400, "invalid HTTP method");
  }
  EXPECT_EQ(upstream.requests().size(), before);
}

TEST(ForwardFields, UpstreamReceivesExactlyThePageFieldsWithHostAndAccept) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(ok_answer));
  auto state = make_state(upstream.url());
  const HeaderList page = {
      {"Host", "127.0.0.1:1420"},
      {"Connection", "keep-alive"},
      {"Keep-Alive", "timeout=5"},
      {"TE", "trailers"},
      {"Upgrade", "h2c"},
      {"Proxy-Authorization", "Basic eA=="},
      {"Proxy-Connection", "keep-alive"},
      {"Cookie", "a=1"},
      {"Authorization", "Bearer t"},
      {"Origin", "http://127.0.0.1:1420"},
      {"Cookie", "b=2"},
      {"Accept-Encoding", "gzip, br"},
      {"Range", "bytes=0-9"},
      {"If-None-Match", "\"v1\""},
      {"X-Rovov-Preview-Priority", "prefetch"},
      {"X-Empty", ""},
      {"X-Injected", "a\r\nEvil: 1"},
      {"Bad Name", "x"},
  };
  auto exchange = forward(state, get("/api/x?q=1", page));
  EXPECT_EQ(exchange->status, 200);
  const std::string host = "127.0.0.1:" + std::to_string(upstream.port());
  EXPECT_EQ(upstream.requests().at(0).raw,
            "GET /api/x?q=1 HTTP/1.1\r\n"
            "Host: " + host + "\r\n"
            "Accept: */*\r\n"
            "Cookie: a=1\r\n"
            "Authorization: Bearer t\r\n"
            "Origin: http://127.0.0.1:1420\r\n"
            "Cookie: b=2\r\n"
            "Accept-Encoding: gzip, br\r\n"
            "Range: bytes=0-9\r\n"
            "If-None-Match: \"v1\"\r\n"
            "X-Rovov-Preview-Priority: prefetch\r\n"
            "X-Empty:\r\n"
            "\r\n");

  // The page's own Accept replaces the default one.
  forward(state, get("/api/y", {{"Accept", "application/json"}}));
  EXPECT_EQ(upstream.requests().at(1).raw,
            "GET /api/y HTTP/1.1\r\nHost: " + host + "\r\nAccept: application/json\r\n\r\n");
}

TEST(ForwardBody, BodiesGoUpstreamWithTheirExactLengthAndNothingAdded) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(ok_answer));
  auto state = make_state(upstream.url());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(upstream.port()) + "\r\n";

  // No form Content-Type and no Expect, however large the body.
  const std::string large(2'000'000, 'b');
  forward(state, {"POST", "/api/bulk", {{"Content-Length", "2000000"}}}, large);
  auto request = upstream.requests().back();
  EXPECT_EQ(request.raw, "POST /api/bulk HTTP/1.1\r\n" + host +
                             "Accept: */*\r\nContent-Length: 2000000\r\n\r\n" + large);

  // A chunked upload arrives with its length; the page's Content-Type is kept.
  forward(state, {"PUT", "/api/x", {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}}},
          std::string("{\"a\":1}"));
  EXPECT_EQ(upstream.requests().back().raw,
            "PUT /api/x HTTP/1.1\r\n" + host +
                "Accept: */*\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}");

  // An empty body attaches none; the page's Content-Length is still copied.
  forward(state, {"POST", "/api/logout", {{"Content-Length", "0"}}});
  EXPECT_EQ(upstream.requests().back().raw,
            "POST /api/logout HTTP/1.1\r\n" + host + "Accept: */*\r\nContent-Length: 0\r\n\r\n");

  // A length that is not the body's never goes upstream, so the message cannot be read two ways.
  forward(state, {"POST", "/api/x", {{"Content-Length", "99"}}}, std::string("abc"));
  EXPECT_EQ(upstream.requests().back().raw,
            "POST /api/x HTTP/1.1\r\n" + host + "Accept: */*\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(upstream.connections(), 1);
}

TEST(ForwardBody, TheLimitIsTenMebibytesOfData) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(ok_answer));
  auto state = make_state(upstream.url());
  std::string exact(REQUEST_BODY_LIMIT, '\0');
  for (std::size_t i = 0; i < exact.size(); ++i) exact[i] = static_cast<char>(i * 7 + i / 251);

  auto exchange = forward(state, {"POST", "/api/ingest", {}}, exact);
  EXPECT_EQ(exchange->body_limit_seen, 10'485'760u);
  EXPECT_EQ(exchange->status, 200);
  ASSERT_EQ(upstream.requests().size(), 1u);
  EXPECT_TRUE(upstream.requests()[0].body == exact);

  auto over = forward(state, {"POST", "/api/ingest", {}}, exact + 'x');
  expect_own_answer(*over, 400, "length limit exceeded");
  EXPECT_EQ(upstream.requests().size(), 1u);

  // The body is checked before the upstream URL: an oversized body wins over an unusable URL.
  auto both = forward(make_state("file:///etc"), {"POST", "/api/x", {}}, exact + 'x');
  expect_own_answer(*both, 400, "length limit exceeded");

  auto failed = forward(state, {"POST", "/api/x", {}}, make_error("error reading a body from connection"));
  expect_own_answer(*failed, 400, "error reading a body from connection");
  EXPECT_EQ(upstream.requests().size(), 1u);
}

TEST(ForwardCredentials, UserInfoInTheUpstreamUrlBecomesBasicAuthorization) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(ok_answer));
  auto state = make_state("http://us%40er:p%3Ass@127.0.0.1:" + std::to_string(upstream.port()));
  forward(state, get("/api/me"));
  auto request = upstream.requests().back();
  EXPECT_EQ(request.target, "/api/me");
  // base64("us@er:p:ss")
  EXPECT_EQ(request.values("Authorization"), std::vector<std::string>{"Basic dXNAZXI6cDpzcw=="});

  forward(state, get("/api/me", {{"Authorization", "Bearer page"}}));
  EXPECT_EQ(upstream.requests().back().values("Authorization"), std::vector<std::string>{"Bearer page"});
}

TEST(ForwardAnswer, FieldsStatusAndBodyPassThrough) {
  ScriptedUpstream upstream(ScriptedUpstream::serve([](const ReceivedRequest&) {
    return std::string(
        "HTTP/1.1 401 Unauthorized\r\n"
        "Content-Type: application/json\r\n"
        "Set-Cookie: a=1; Path=/\r\n"
        "Connection: keep-alive\r\n"
        "Keep-Alive: timeout=5\r\n"
        "Set-Cookie: b=2; Path=/\r\n"
        "Proxy-Authenticate: Basic\r\n"
        "Upgrade: h2c\r\n"
        "Host: upstream.example\r\n"
        "Set-Cookie: c=3; HttpOnly\r\n"
        "ETag: \"v7\"\r\n"
        "X-Folded: one\r\n"
        "  two\r\n"
        "Content-Length: 42\r\n"
        "\r\n"
        "{\"error\":\"Sign in required.\",\"login\":true}");
  }));
  auto exchange = forward(make_state(upstream.url()), get("/api/catalog"));
  EXPECT_EQ(exchange->status, 401);
  const HeaderList expected = {
      {"Content-Type", "application/json"}, {"Set-Cookie", "a=1; Path=/"},
      {"Set-Cookie", "b=2; Path=/"},        {"Host", "upstream.example"},
      {"Set-Cookie", "c=3; HttpOnly"},      {"ETag", "\"v7\""},
      {"X-Folded", "one two"},              {"Content-Length", "42"},
  };
  EXPECT_EQ(exchange->headers, expected);
  EXPECT_EQ(exchange->body, "{\"error\":\"Sign in required.\",\"login\":true}");
  EXPECT_TRUE(exchange->finished);
}

// An answer whose head is not HTTP is one the client cannot read: 502 on either road, never a
// guess at what was meant.
TEST(ForwardAnswer, AnAnswerWhoseHeadIsNotHttpGives502OnEitherRoad) {
  const std::pair<std::string, std::string> heads[] = {
      {"/bad-name", "HTTP/1.1 200 OK\r\nBad Name: x\r\nContent-Length: 2\r\n\r\nok"},
      {"/bare-lf", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok"},
      {"/two-lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok"},
      {"/control", "HTTP/1.1 200 OK\r\nX-A: a\x01b\r\nContent-Length: 2\r\n\r\nok"},
      {"/garbage", "<html>ok</html>\r\n\r\n"},
  };
  ScriptedUpstream upstream(ScriptedUpstream::serve([&](const ReceivedRequest& request) {
    for (const auto& [path, head] : heads) {
      if (request.target.ends_with(path)) return head;
    }
    return answer(200, "ok");
  }));
  for (bool via_proxy : {false, true}) {
    std::optional<ProxyInEnvironment> proxy;
    if (via_proxy) proxy.emplace(upstream.url());
    auto state = make_state(via_proxy ? "http://studio.invalid:4317" : upstream.url());
    for (const auto& [path, head] : heads) {
      SCOPED_TRACE(path + (via_proxy ? " through libcurl" : " on plain http"));
      auto exchange = forward(state, get("/api" + path));
      EXPECT_EQ(exchange->status, 502);
      EXPECT_TRUE(exchange->body.starts_with("upstream: ")) << exchange->body;
    }
    EXPECT_EQ(forward(state, get("/api/ok"))->body, "ok");
  }
}

TEST(ForwardAnswer, CompressedAndChunkedBodiesArriveUndecodedAndUnframed) {
  const std::string gzip_bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x4c\x4a\x06\x00\xc2\x41\x24\x35\x03\x00\x00\x00", 23);
  ScriptedUpstream upstream(ScriptedUpstream::serve([&](const ReceivedRequest& request) {
    if (request.target == "/gzip") return answer(200, gzip_bytes, "Content-Encoding: gzip\r\n");
    return std::string(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\n\r\n"
        "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Sum: 11\r\n\r\n");
  }));
  auto state = make_state(upstream.url());
  auto gzip = forward(state, get("/gzip", {{"Accept-Encoding", "gzip"}}));
  EXPECT_EQ(gzip->header("Content-Encoding"), "gzip");
  EXPECT_TRUE(gzip->body == gzip_bytes);

  auto chunked = forward(state, get("/chunked"));
  EXPECT_EQ(chunked->headers, HeaderList{});
  EXPECT_EQ(chunked->body, "hello world");
  EXPECT_TRUE(chunked->finished);
}

TEST(ForwardClient, ConnectionsArePooledAcrossRequests) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(ok_answer));
  auto state = make_state(upstream.url());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(forward(state, get("/api/x"))->status, 200);
  EXPECT_EQ(upstream.connections(), 1);
}

TEST(ForwardClient, EachClientThreadKeepsItsOwnPool) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(ok_answer));
  auto options = test_options();
  options.threads = 3;
  auto state = make_state(upstream.url(), options);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(forward(state, get("/api/x"))->status, 200);
  EXPECT_EQ(upstream.connections(), 3);
}

TEST(ForwardClient, AnIdleConnectionTheUpstreamClosedIsReplacedWithoutBusyWaiting) {
  // Each connection serves one request, then the upstream closes it while it waits in the pool.
  ScriptedUpstream upstream(answer_once_and_close);
  auto state = make_state(upstream.url());
  EXPECT_EQ(forward(state, get("/api/1"))->body, "/api/1");

  auto cpu_seconds = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  auto before = cpu_seconds();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_seconds() - before, 0.1);

  EXPECT_EQ(forward(state, get("/api/2"))->body, "/api/2");
  EXPECT_EQ(upstream.connections(), 2);
}

TEST(ForwardClient, AConnectionTheUpstreamClosedAMomentAgoIsReplacedAtOnce) {
  // The close arrives while the connection idles in the pool, before anything watches it; the next
  // request takes it, finds it dead and goes out again on a new one.
  ScriptedUpstream upstream(answer_once_and_close);
  auto state = make_state(upstream.url());
  EXPECT_EQ(forward(state, get("/api/1"))->body, "/api/1");
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(forward(state, get("/api/2"))->body, "/api/2");
  EXPECT_EQ(upstream.connections(), 2);
}

TEST(ForwardClient, UsesTheProxyConfiguredInTheEnvironment) {
  // The scripted server plays an HTTP proxy: it sees the absolute URL in the request line.
  ScriptedUpstream proxy(ScriptedUpstream::serve(ok_answer));
  ::setenv("http_proxy", proxy.url().c_str(), 1);
  ::setenv("no_proxy", "", 1);
  ::setenv("NO_PROXY", "", 1);
  {
    auto state = make_state("http://studio-server.invalid:4317");
    auto exchange = forward(state, get("/api/status"));
    EXPECT_EQ(exchange->status, 200);
  }
  ::unsetenv("http_proxy");
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://studio-server.invalid:4317/api/status");
  EXPECT_EQ(proxy.requests()[0].values("Host"), std::vector<std::string>{"studio-server.invalid:4317"});
}

}  // namespace
}  // namespace nesk::proxy::testing
