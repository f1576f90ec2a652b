// Forwarded routes through the Exchange: what the forwarder sees of the request, how its answer is
// framed on HTTP/1.1, and the same over HTTP/2.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

#include "http_clients.h"
#include "platform/core/ascii.h"
#include "test_server.h"

namespace nesk::proxy::test {
namespace {

// Answers with the given status and fields and the body in `pieces`, one after another as each is
// taken.
Recorder::Behaviour answer_with(int status, HeaderList headers, std::vector<std::string> pieces) {
  // The behaviour never reads the body, so it records body_read false and an empty body, then
  // sends the head before any piece.
  return [=](std::shared_ptr<Exchange> exchange, Recorder& recorder) {
    recorder.record(Forwarded{exchange->request(), false, {}});
    exchange->send_head(status, headers);
    // The sender lives in a shared_ptr that its own closure captures, so each completion callback
    // can start the next piece after the behaviour has returned; only one piece is out at a time,
    // which keeps them in order.
    auto send = std::make_shared<std::function<void(std::size_t)>>();
    *send = [exchange, pieces, send](std::size_t i) {
      // After the last piece, or at once when pieces is empty, finish ends the answer and the
      // function is cleared, breaking the cycle of the closure holding its own shared_ptr and the
      // exchange.
      if (i == pieces.size()) {
        exchange->finish();
        *send = nullptr;
        return;
      }
      // A callback that runs once the sender has been cleared does nothing.
      exchange->send_body(pieces[i], [send, i] {
        if (*send) (*send)(i + 1);
      });
    };
    (*send)(0);
  };
}

// True runs a test over HTTP/2 with prior knowledge and false over HTTP/1.1; fetch copies it into
// every request so one test uses one protocol throughout.
class ForwardingTest : public ::testing::TestWithParam<bool> {
 protected:
  // index.html holds the 5 bytes "index", which tests fetch to show static files are still served
  // next to forwarded routes.
  ForwardingTest() { ui_.write("index.html", "index"); }

  Response fetch(const std::string& target, CurlRequest request = {}) {
    request.http2 = GetParam();
    return curl_fetch(server_.port(), target, request);
  }

  TempDir ui_;
  // Declared after ui_, so the directory exists before the server is given its path, as members
  // are built in declaration order.
  TestServer server_{ui_.path()};
};

TEST_P(ForwardingTest, AnyMethodAndTheTargetReachTheForwarder) {
  // The table includes the non-standard PURGE and targets with queries, percent-escapes and a
  // trailing slash; the default behaviour answers "forwarded METHOD TARGET", so both must reach it
  // exactly as sent.
  const std::pair<const char*, const char*> table[] = {
      {"GET", "/api/assets?page=2"}, {"POST", "/api/assets"},      {"DELETE", "/api/assets/7"},
      {"OPTIONS", "/api/assets"},    {"PURGE", "/api/cache/x%20y"}, {"GET", "/healthz"},
      {"POST", "/healthz?probe=1"},  {"PUT", "/api/a/b/c/"},
      {"GET", "/login?returnTo=%2F%3Fq%3Dforest"}, {"POST", "/login"},
  };
  for (const auto& [method, target] : table) {
    CurlRequest request;
    request.method = method;
    const auto answer = fetch(target, request);
    EXPECT_EQ(answer.status, 200) << method << " " << target << " " << answer.error;
    EXPECT_EQ(answer.body, std::string("forwarded ") + method + " " + target);
  }
  // Fetches run one after another, so entry i of the recorder matches row i of the table.
  const auto forwarded = server_.recorder().forwarded();
  ASSERT_EQ(forwarded.size(), std::size(table));
  for (std::size_t i = 0; i < forwarded.size(); ++i) {
    EXPECT_EQ(forwarded[i].request.method, table[i].first);
    EXPECT_EQ(forwarded[i].request.target, table[i].second);
  }
}

TEST_P(ForwardingTest, HeadersAndBodyArriveWhole) {
  CurlRequest request;
  request.method = "POST";
  // 300 KiB spans many reads; the "end" tail makes a lost or reordered last part show in the
  // comparison.
  request.body = std::string(300 * 1024, 'b') + "end";
  request.headers = {"X-Rovov-Preview-Priority: prefetch", "Cookie: a=1", "Cookie: b=2",
                     "Content-Type: application/json"};
  const auto answer = fetch("/api/bulk", request);
  EXPECT_EQ(answer.status, 200);
  const auto forwarded = server_.recorder().forwarded();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_TRUE(forwarded[0].body_read);
  EXPECT_EQ(forwarded[0].body, request.body);
  const auto& headers = forwarded[0].request.headers;
  // Collects every value under a case-insensitive name, in order, since HTTP/2 sends names in
  // lower case.
  const auto value = [&](std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [field, v] : headers) {
      if (platform::iequals(field, name)) {
        values.push_back(v);
      }
    }
    return values;
  };
  EXPECT_EQ(value("x-rovov-preview-priority"), std::vector<std::string>{"prefetch"});
  EXPECT_EQ(value("content-type"), std::vector<std::string>{"application/json"});
  // HTTP/2 carries cookies as separate fields; they reach the forwarder as one, as HTTP/1.1 sends them.
  const auto cookies = value("cookie");
  if (GetParam()) {
    EXPECT_EQ(cookies, std::vector<std::string>{"a=1; b=2"});
  } else {
    EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
  }
}

TEST_P(ForwardingTest, BodyPastTheLimitFailsAsItArrives) {
  // Reads at most 1000 bytes; on failure it records body_read false with the error text and
  // returns that text with status 400.
  server_.recorder().set_behaviour([](std::shared_ptr<Exchange> exchange, Recorder& recorder) {
    exchange->read_body(1000, [exchange, &recorder](Result<std::string> body) {
      recorder.record(Forwarded{exchange->request(), body.ok(), body.ok() ? *body : body.message()});
      exchange->send_head(body ? 200 : 400, {{"Content-Type", "text/plain; charset=utf-8"}});
      exchange->send_body(body ? "ok" : body.message(), [] {});
      exchange->finish();
    });
  });
  CurlRequest request;
  request.method = "POST";
  // Exactly 1000 bytes passes and 1001 fails, so the limit counts inclusive of its last byte.
  request.body = std::string(1000, 'x');
  const auto exact = fetch("/api/upload", request);
  EXPECT_EQ(exact.status, 200) << exact.error;
  request.body.push_back('y');
  const auto over = fetch("/api/upload", request);
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(over.body, "length limit exceeded");
  // A 200 KiB body, far past the limit, must still get the 400 answer and not a connection error.
  request.body = std::string(200 * 1024, 'z');
  const auto large = fetch("/api/upload", request);
  EXPECT_EQ(large.status, 400) << large.error;
  EXPECT_EQ(large.body, "length limit exceeded");
  const auto forwarded = server_.recorder().forwarded();
  ASSERT_EQ(forwarded.size(), 3u);
  EXPECT_TRUE(forwarded[0].body_read);
  EXPECT_FALSE(forwarded[1].body_read);
  EXPECT_FALSE(forwarded[2].body_read);
}

TEST_P(ForwardingTest, StreamedAnswerArrivesInOrder) {
  std::vector<std::string> pieces;
  std::string whole;
  // Fifty pieces of 1000 + 37*i bytes (1000 to 2813), each filled with a letter cycling a to z, so
  // a lost or misplaced piece changes the joined body.
  for (int i = 0; i < 50; ++i) {
    pieces.push_back(std::string(1000 + i * 37, static_cast<char>('a' + i % 26)));
    whole += pieces.back();
  }
  server_.recorder().set_behaviour(answer_with(200, {{"Content-Type", "application/octet-stream"}}, pieces));
  const auto answer = fetch("/api/export");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, whole);
  // An empty error shows the stream ended whole rather than cut short.
  EXPECT_EQ(answer.error, "");
}

TEST_P(ForwardingTest, InvalidAnswerFieldsAreLeftOut) {
  // Mixes one valid field, a value carrying CR LF that would inject a line, a name containing a
  // space, two Set-Cookie fields that must both survive, and the Connection, Transfer-Encoding and
  // Content-Length fields.
  server_.recorder().set_behaviour(answer_with(
      201, {{"X-Ok", "1"}, {"X-Bad", "a\r\nInjected: yes"}, {"Bad Name", "v"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"},
            {"Connection", "close"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", "2"}},
      {"ok"}));
  const auto answer = fetch("/api/x");
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.body, "ok");
  EXPECT_EQ(answer.header("x-ok"), "1");
  EXPECT_EQ(answer.count("set-cookie"), 2);
  EXPECT_FALSE(answer.header("injected"));
  EXPECT_FALSE(answer.header("x-bad"));
  EXPECT_FALSE(answer.header("connection"));
}

TEST_P(ForwardingTest, HeadAndNoContentAnswersCarryNoBody) {
  // To HEAD the announced length of 10 must still be reported while the 10 sent bytes are dropped.
  server_.recorder().set_behaviour(answer_with(200, {{"Content-Length", "10"}}, {"0123456789"}));
  CurlRequest head;
  head.method = "HEAD";
  const auto answer = fetch("/api/original/1", head);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-length"), "10");
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.error, "");
  // The behaviour sends a body with 204, yet the client must see none and no error.
  server_.recorder().set_behaviour(answer_with(204, {}, {"ignored"}));
  const auto none = fetch("/api/x");
  EXPECT_EQ(none.status, 204);
  EXPECT_EQ(none.body, "");
  EXPECT_EQ(none.error, "");
}

// A forwarder that fails for want of memory fails that request only: the server and its other
// requests go on.
TEST_P(ForwardingTest, AForwarderThatThrowsFailsThatRequestOnly) {
  // The throw comes from the behaviour itself; curl gets status 0 and an error, then a forwarded
  // route and a static file are served again on new requests.
  server_.recorder().set_behaviour([](std::shared_ptr<Exchange>, Recorder&) { throw std::bad_alloc(); });
  const auto failed = fetch("/api/x");
  EXPECT_EQ(failed.status, 0);
  EXPECT_NE(failed.error, "");
  server_.recorder().set_behaviour(&Recorder::default_behaviour);
  EXPECT_EQ(fetch("/api/y").body, "forwarded GET /api/y");
  EXPECT_EQ(fetch("/").body, "index");
}

// A forwarder callback that fails when the session runs it from its loop (the piece it sent has
// gone out, and taking the next one finds no memory) ends that connection only: the page sees its
// answer fail, and the server goes on.
TEST_P(ForwardingTest, ACallbackThatThrowsOnTheLoopEndsThatConnectionOnly) {
  // The head promises 20 bytes but only 10 are sent, and the completion callback throws; the
  // recorder holds the exchange so the answer stays open until that throw ends the connection.
  server_.recorder().set_behaviour([](std::shared_ptr<Exchange> exchange, Recorder& recorder) {
    exchange->send_head(200, {{"Content-Length", "20"}});
    exchange->send_body("0123456789", [] { throw std::bad_alloc(); });
    recorder.hold(exchange);
  });
  EXPECT_NE(fetch("/api/x").error, "");
  server_.recorder().set_behaviour(&Recorder::default_behaviour);
  EXPECT_EQ(fetch("/api/y").body, "forwarded GET /api/y");
  EXPECT_EQ(fetch("/").body, "index");
}

// Test names end in http1 or http2 instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Protocols, ForwardingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "http2" : "http1"; });

class Http1ForwardingTest : public ::testing::Test {
 protected:
  Http1ForwardingTest() { ui_.write("index.html", "index"); }
  // Raw requests build their own Host line from the server's authority.
  std::string host() const { return "Host: " + server_.authority() + "\r\n"; }

  TempDir ui_;
  TestServer server_{ui_.path()};
};

TEST_F(Http1ForwardingTest, AnswerWithoutLengthIsChunkedAndTheConnectionKept) {
  // No length is given, so HTTP/1.1 must use chunked; two rounds on one connection show it stays
  // open after a chunked answer.
  server_.recorder().set_behaviour(answer_with(200, {}, {"one ", "two ", "three"}));
  RawConnection connection(server_.port());
  for (int i = 0; i < 2; ++i) {
    connection.send("GET /api/x HTTP/1.1\r\n" + host() + "\r\n");
    const auto answer = connection.read();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("transfer-encoding"), "chunked");
    EXPECT_EQ(answer.body, "one two three");
  }
}

TEST_F(Http1ForwardingTest, Http10ClientGetsACloseDelimitedBody) {
  server_.recorder().set_behaviour(answer_with(200, {}, {"one ", "two"}));
  RawConnection connection(server_.port());
  // HTTP/1.0 cannot take chunked, so with no length the body ends by closing, and the asked-for
  // keep-alive is refused with Connection: close.
  connection.send("GET /api/x HTTP/1.0\r\n" + host() + "Connection: keep-alive\r\n\r\n");
  const auto answer = connection.read();
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(answer.header("transfer-encoding"));
  EXPECT_EQ(answer.header("connection"), "close");
  EXPECT_EQ(answer.body, "one two");
  EXPECT_TRUE(connection.closed_by_server());
}

TEST_F(Http1ForwardingTest, Http10KeepAliveWithALength) {
  // With the default behaviour's answer, a 1.0 client asking for keep-alive gets it, and two
  // requests share the connection.
  RawConnection connection(server_.port());
  for (int i = 0; i < 2; ++i) {
    connection.send("GET /api/x HTTP/1.0\r\n" + host() + "Connection: keep-alive\r\n\r\n");
    const auto answer = connection.read();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("connection"), "keep-alive");
  }
}

TEST_F(Http1ForwardingTest, PipelinedRequestsAreAnsweredInOrder) {
  RawConnection connection(server_.port());
  // Four requests in one write: a forwarded GET, a HEAD for a static file, a POST with a 3-byte
  // body, and a GET asking to close; answers must come back in that order, and only the two /api
  // ones reach the forwarder.
  connection.send("GET /api/a HTTP/1.1\r\n" + host() + "\r\nHEAD /index.html HTTP/1.1\r\n" + host() +
                  "\r\nPOST /api/b HTTP/1.1\r\n" + host() + "Content-Length: 3\r\n\r\nxyz" +
                  "GET /index.html HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
  EXPECT_EQ(connection.read().body, "forwarded GET /api/a");
  // Without read(true) the parser would wait for the 5 bytes Content-Length announces for
  // index.html.
  const auto head = connection.read(true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "5");
  EXPECT_EQ(connection.read().body, "forwarded POST /api/b");
  EXPECT_EQ(connection.read().body, "index");
  EXPECT_TRUE(connection.closed_by_server());
  ASSERT_EQ(server_.recorder().forwarded().size(), 2u);
  EXPECT_EQ(server_.recorder().forwarded()[1].body, "xyz");
}

TEST_F(Http1ForwardingTest, ExpectContinueIsAnsweredWhenTheBodyIsRead) {
  RawConnection connection(server_.port());
  connection.send("POST /api/upload HTTP/1.1\r\n" + host() + "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  // The 100 Continue must arrive before any body byte is sent, since the body comes only after it.
  EXPECT_EQ(connection.read_interim(), "HTTP/1.1 100 Continue\r\n\r\n");
  connection.send("hello");
  const auto answer = connection.read();
  EXPECT_EQ(answer.status, 200);
  ASSERT_EQ(server_.recorder().forwarded().size(), 1u);
  EXPECT_EQ(server_.recorder().forwarded()[0].body, "hello");
}

TEST_F(Http1ForwardingTest, UnreadBodyClosesTheConnection) {
  server_.recorder().set_behaviour(answer_with(502, {{"Content-Type", "text/plain; charset=utf-8"}}, {"upstream: down"}));
  RawConnection connection(server_.port());
  // The forwarder answers 502 without reading the 5-byte body "GET /", which looks like the start
  // of another request; the server closes instead of parsing it, so calls stays at 1.
  connection.send("POST /api/x HTTP/1.1\r\n" + host() + "Content-Length: 5\r\n\r\nGET /");
  const auto answer = connection.read();
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(answer.header("connection"), "close");
  EXPECT_EQ(answer.body, "upstream: down");
  EXPECT_TRUE(connection.closed_by_server());
  EXPECT_EQ(server_.recorder().calls(), 1);
}

// A head that keeps coming a byte at a time, each byte well within the idle time, still has to be
// whole by its deadline; one that comes whole, or a connection that waits between requests, is
// not held to it.
TEST(HeadDeadline, AHeadThatDripsIsCutOffWhileWholeRequestsAreServed) {
  TempDir ui;
  ui.write("index.html", "index");
  ServerLimits limits;
  // With an idle time of an hour, only the 200 ms head deadline can close a connection here.
  limits.header_timeout = std::chrono::milliseconds(200);
  limits.idle_timeout = std::chrono::hours(1);
  TestServer server(ui.path(), limits);
  const std::string host = "Host: " + server.authority() + "\r\n";

  // This connection idles 400 ms between two whole requests and must not be held to the head
  // deadline.
  RawConnection waiting(server.port());
  waiting.send("GET / HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(waiting.read().status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // twice the head deadline, idle
  waiting.send("GET / HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(waiting.read().status, 200);

  // Far more bytes than can drip in before the deadline, and never the head's end.
  const std::string head = "GET / HTTP/1.1\r\n" + host + "X-Pad: " + std::string(60 * 1024, 'a');
  // A bare socket lets each byte go alone and a close be noticed between bytes.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  bool closed = false;
  std::string answer;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // 61440 bytes at one per 10 ms would take about ten minutes, far past 200 ms; the loop ends at a
  // close, a failed send or the 10-second give-up.
  for (std::size_t i = 0; i < head.size() && !closed && std::chrono::steady_clock::now() < give_up; ++i) {
    if (::send(fd, &head[i], 1, MSG_NOSIGNAL) != 1) break;
    // The next byte follows after 10 ms, unless the server has closed by then.
    pollfd ready{fd, POLLIN, 0};
    // The poll timeout is the 10 ms pause; nothing to read means the next byte is sent.
    if (::poll(&ready, 1, 10) != 1) continue;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
    // recv returns 0 on an orderly close and -1 on a reset; both count as closed.
    closed = n <= 0;
  }
  ::close(fd);
  EXPECT_TRUE(closed);
  // The server must close without writing any answer.
  EXPECT_EQ(answer, "");
  // A new whole request is still served after the cut-off connection.
  EXPECT_EQ(raw_exchange(server.port(), "GET / HTTP/1.1\r\n" + host + "\r\n").status, 200);
}

TEST_F(Http1ForwardingTest, OversizedHeadIsRefused) {
  // A 70 KiB field must be refused with 431, while a 20 KiB query with a 16 KiB cookie must pass,
  // so the limit lies between; only the passing request reaches the forwarder.
  const auto answer = raw_exchange(server_.port(), "GET /api/x HTTP/1.1\r\n" + host() + "X-Big: " +
                                                       std::string(70 * 1024, 'a') + "\r\n\r\n");
  EXPECT_EQ(answer.status, 431);
  // A long query and big cookies within the limit are fine.
  const auto fine = raw_exchange(server_.port(), "GET /api/catalog?q=" + std::string(20 * 1024, 'q') +
                                                     " HTTP/1.1\r\n" + host() + "Cookie: " +
                                                     std::string(16 * 1024, 'c') + "\r\n\r\n");
  EXPECT_EQ(fine.status, 200);
  EXPECT_EQ(server_.recorder().calls(), 1);
}

}  // namespace
}  // namespace nesk::proxy::test
