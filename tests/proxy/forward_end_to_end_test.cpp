// The forwarder behind the real local server, over HTTP/1.1 and cleartext HTTP/2: the body limit
// with Content-Length and chunked uploads, streaming, cancellation by a client that disconnects, and
// the framing of answers the forwarder passes through.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "forwarding_server.h"
#include "http_clients.h"

namespace nesk::proxy::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A one-shot event that any thread may set more than once and that waiters may test repeatedly
// through the shared future.
struct Signal {
  std::promise<void> promise;
  std::shared_future<void> future = promise.get_future().share();
  std::atomic<bool> done{false};
  void set() {
    // exchange() lets only the first caller reach set_value; a second set_value on the same
    // promise would throw.
    if (!done.exchange(true)) promise.set_value();
  }
  // Returns false on timeout instead of blocking, so a broken forwarder fails the test rather than
  // hanging it.
  bool wait(std::chrono::milliseconds timeout = 5s) {
    return future.wait_for(timeout) == std::future_status::ready;
  }
};

const char* protocol(bool http2) { return http2 ? "HTTP/2" : "HTTP/1.1"; }

// One protocol per test: four 10 MiB uploads already take a while on a busy machine.
class ForwardEndToEndLimit : public ::testing::TestWithParam<bool> {};

TEST_P(ForwardEndToEndLimit, TheBodyLimitHoldsForLengthAndChunkedUploads) {
  ScriptedUpstream upstream(ScriptedUpstream::serve([](const ReceivedRequest& request) {
    // The upstream answers with the size of the body it received, so the test sees exactly how
    // many bytes got through.
    return answer(200, std::to_string(request.body.size()));
  }));
  ForwardingServer server(upstream.url());
  const std::string exact(REQUEST_BODY_LIMIT, 'a');
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "Content-Length");
    test::CurlRequest request;
    request.http2 = GetParam();
    request.method = "POST";
    // A chunked upload gives no length in advance, so the limit must be enforced while the body
    // streams in.
    if (chunked) request.headers = {"Transfer-Encoding: chunked"};
    request.body = exact;
    auto fits = test::curl_fetch(server.port(), "/api/ingest", request);
    EXPECT_EQ(fits.status, 200) << fits.error;
    EXPECT_EQ(fits.body, "10485760");

    auto before = upstream.requests().size();
    // One byte over the limit: 10485761 bytes must give a 400 with a plain-text body.
    request.body = exact + 'x';
    auto over = test::curl_fetch(server.port(), "/api/ingest", request);
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(over.body, "length limit exceeded");
    EXPECT_EQ(over.header("content-type"), "text/plain; charset=utf-8");
    // The upstream's request count stays unchanged: a body over the limit never reaches it.
    EXPECT_EQ(upstream.requests().size(), before);
  }
}

// The generated names give each instance the label http1 or http2.
INSTANTIATE_TEST_SUITE_P(Protocols, ForwardEndToEndLimit, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "http2" : "http1"; });

TEST(ForwardEndToEnd, TheFirstChunkReachesTheClientBeforeTheUpstreamFinishes) {
  for (bool http2 : {false, true}) {
    SCOPED_TRACE(protocol(http2));
    Signal client_has_first_chunk;
    std::atomic<bool> streamed{false};
    // The upstream sends the first chunk, then holds the rest until the client reports it, for up
    // to 5 s; if the forwarder buffered the whole answer, that wait times out, the body still
    // arrives complete and only streamed stays false.
    ScriptedUpstream upstream([&](UpstreamConnection& connection) {
      if (!connection.read_request()) return;
      connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
      streamed = client_has_first_chunk.wait();
      connection.send("4\r\nrest\r\n0\r\n\r\n");
    });
    ForwardingServer server(upstream.url());
    test::CurlRequest request;
    request.http2 = http2;
    // Returning true keeps the transfer going after each piece.
    request.on_data = [&](std::string_view) {
      client_has_first_chunk.set();
      return true;
    };
    auto response = test::curl_fetch(server.port(), "/api/export/current", request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "firstrest");
    EXPECT_TRUE(streamed);
  }
}

TEST(ForwardEndToEnd, AClientThatGoesAwayClosesTheUpstreamConnectionPromptly) {
  for (bool http2 : {false, true}) {
    SCOPED_TRACE(protocol(http2));
    std::atomic<bool> closed{false};
    std::atomic<Clock::rep> closed_at{0};
    ScriptedUpstream upstream([&](UpstreamConnection& connection) {
      if (!connection.read_request()) return;
      // The answer promises 100000000 bytes but sends 64 KiB, then waits up to 5 s for the
      // forwarder to close the connection.
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + std::string(65536, 'p'));
      closed = connection.wait_closed(5s);
      closed_at = Clock::now().time_since_epoch().count();
    });
    ForwardingServer server(upstream.url());
    Clock::time_point stopped_at;
    test::CurlRequest request;
    request.http2 = http2;
    // Returning false stops the client at its first piece of data, after it records when that
    // happened.
    request.on_data = [&](std::string_view) {
      stopped_at = Clock::now();
      return false;
    };
    test::curl_fetch(server.port(), "/api/quick-preview/7/preview", request);
    // closed_at becomes nonzero only once the upstream's wait has ended, whether by a close or by
    // the timeout.
    ASSERT_TRUE(test::eventually([&] { return closed_at != 0; }));
    EXPECT_TRUE(closed);
    // The stored count is turned back into a time point; under 2 s after the client stopped shows
    // the close came from its departure, not from the 5 s timeout.
    EXPECT_LT(Clock::time_point(Clock::duration(closed_at.load())) - stopped_at, 2s);  // not the 5 s wait
  }
}

TEST(ForwardEndToEnd, AnswersKeepTheirFieldsAndFraming) {
  ScriptedUpstream upstream(ScriptedUpstream::serve([](const ReceivedRequest& request) -> std::string {
    if (request.method == "HEAD") return "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 1234\r\n\r\n";
    if (request.target == "/api/204") return "HTTP/1.1 204 No Content\r\n\r\n";
    if (request.target == "/api/304") return "HTTP/1.1 304 Not Modified\r\nETag: \"v\"\r\n\r\n";
    if (request.target == "/api/me") {
      return answer(401, "{\"error\":\"Sign in required.\",\"login\":true}",
                    "Content-Type: application/json\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nSet-Cookie: c=3\r\n");
    }
    return answer(200, "after");
  }));
  ForwardingServer server(upstream.url());
  for (bool http2 : {false, true}) {
    SCOPED_TRACE(protocol(http2));
    test::CurlRequest request;
    request.http2 = http2;
    auto me = test::curl_fetch(server.port(), "/api/me", request);
    EXPECT_EQ(me.status, 401);
    EXPECT_EQ(me.header("content-type"), "application/json");
    // The three Set-Cookie fields must arrive as three fields, not merged into one.
    EXPECT_EQ(me.count("set-cookie"), 3);
    EXPECT_EQ(me.body, "{\"error\":\"Sign in required.\",\"login\":true}");
  }

  // On one HTTP/1.1 connection: answers without a body leave it ready for the next request.
  test::RawConnection connection(server.port());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  connection.send("HEAD /api/original/1 HTTP/1.1\r\n" + host + "\r\n");
  // head_request tells the reader to expect no body even though Content-Length says 1234.
  auto head = connection.read(/*head_request=*/true);
  EXPECT_EQ(head.status, 200);
  // The forwarder passes the upstream's Content-Length through even though the answer to HEAD has
  // no body.
  EXPECT_EQ(head.header("content-length"), "1234");
  EXPECT_EQ(head.body, "");
  connection.send("GET /api/204 HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(connection.read().status, 204);
  connection.send("GET /api/304 HTTP/1.1\r\n" + host + "\r\n");
  auto not_modified = connection.read();
  EXPECT_EQ(not_modified.status, 304);
  EXPECT_EQ(not_modified.header("etag"), "\"v\"");
  connection.send("GET /api/after HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(connection.read().body, "after");
}

TEST(ForwardEndToEnd, AnUnreachableUpstreamGivesThePlainText502) {
  int port;
  { ScriptedUpstream closed([](UpstreamConnection&) {}); port = closed.port(); }
  ForwardingServer server("http://127.0.0.1:" + std::to_string(port));
  for (bool http2 : {false, true}) {
    test::CurlRequest request;
    request.http2 = http2;
    auto response = test::curl_fetch(server.port(), "/healthz", request);
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(response.body.starts_with("upstream: ")) << response.body;
  }
}

// The HTTP/1.1 parser meets a method before the forwarder does; one that is not a token, and so
// cannot be sent upstream, gets the forwarder's own refusal, and a token is carried by name.
TEST(ForwardEndToEnd, AMethodTheUpstreamClientCannotSendGetsTheForwardersRefusal) {
  ScriptedUpstream upstream(ScriptedUpstream::serve([](const ReceivedRequest& request) {
    // The upstream echoes the method it received, so the test can check the name was carried
    // unchanged.
    return answer(200, request.method);
  }));
  ForwardingServer server(upstream.url());
  const auto request = [&](std::string_view method) {
    return test::raw_exchange(server.port(),
                              std::string(method) + " /api/x HTTP/1.1\r\nHost: " + server.authority() + "\r\n\r\n");
  };
  // Each method contains a character that is not allowed in a token: '@', parentheses, braces, a
  // control byte or a quote.
  for (std::string_view method : {"B@D", "GE(T", "M{X}", "GET\x01", "\"GET\""}) {
    const test::Response refused = request(method);
    EXPECT_EQ(refused.status, 400) << method << " " << refused.error;
    EXPECT_EQ(refused.body, "invalid HTTP method") << method;
    EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8") << method;
  }
  // No refused method reached the upstream.
  EXPECT_TRUE(upstream.requests().empty());

  // A hyphen is allowed in a token, so M-SEARCH is forwarded under its own name.
  const test::Response carried = request("M-SEARCH");
  EXPECT_EQ(carried.status, 200) << carried.error;
  EXPECT_EQ(carried.body, "M-SEARCH");
}

}  // namespace
}  // namespace nesk::proxy::testing
