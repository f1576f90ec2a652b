// Only requests addressed to the local server's own name are answered, and forwarded requests only
// from the local origins: other web pages cannot reach the studio server through the loopback port.

#include <gtest/gtest.h>

#include "http_clients.h"
#include "test_server.h"

namespace nesk::proxy::test {
namespace {

// The fixture gives each test a temporary directory holding index.html, so "/" has a static page
// to serve, and a TestServer that serves that directory; ui_ is declared before server_, so the
// directory exists when server_ is built from its path.
class AccessTest : public ::testing::Test {
 protected:
  AccessTest() { ui_.write("index.html", "index"); }

  // The port as text, for building Host and Origin values that match the server.
  std::string port() const { return std::to_string(server_.port()); }

  TempDir ui_;
  TestServer server_{ui_.path()};
};

TEST_F(AccessTest, ForeignHostIsForbidden) {
  // Static, forwarded and health targets are all checked, so the host rule applies before any
  // routing.
  for (const std::string& target : std::vector<std::string>{"/", "/api/x", "/healthz"}) {
    // Each of these is refused: a foreign name, the right address without a port or with another
    // port, a name that only begins with localhost, another loopback address, and the IPv6
    // loopback.
    for (const std::string& host : std::vector<std::string>{"evil.example:" + port(), "127.0.0.1", "127.0.0.1:1", "localhost.evil:" + port(),
                                   "127.0.0.2:" + port(), "[::1]:" + port()}) {
      const auto answer = raw_exchange(server_.port(), "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
      EXPECT_EQ(answer.status, 403) << target << " " << host;
      EXPECT_EQ(answer.body, "forbidden");
      EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
    }
    // An HTTP/1.0 request may omit Host; without one, the request is still refused.
    EXPECT_EQ(raw_exchange(server_.port(), "GET " + target + " HTTP/1.0\r\n\r\n").status, 403) << "no Host";
  }
  // The recorder counts requests that reached the upstream; zero means that even the refused
  // /api/x was never forwarded.
  EXPECT_EQ(server_.recorder().calls(), 0);
}

TEST_F(AccessTest, LocalNamesAreServed) {
  // "LocalHost" passing shows that the name is compared without regard to case.
  for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port(), "localhost:" + port(), "LocalHost:" + port()}) {
    EXPECT_EQ(raw_exchange(server_.port(), "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n").status, 200) << host;
  }
  // The absolute form names the authority itself.
  EXPECT_EQ(raw_exchange(server_.port(), "GET http://localhost:" + port() + "/api/x HTTP/1.1\r\nHost: evil.example\r\n\r\n")
                .status,
            200);
  // An absolute-form target outranks the Host field both ways: a foreign URL is refused even with
  // a correct Host.
  EXPECT_EQ(raw_exchange(server_.port(), "GET http://evil.example/ HTTP/1.1\r\nHost: 127.0.0.1:" + port() + "\r\n\r\n")
                .status,
            403);
  const auto forwarded = server_.recorder().forwarded();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].request.target, "/api/x");
}

TEST_F(AccessTest, ForwardedRequestsFromForeignOriginsAreForbidden) {
  // Each POST carries an empty body and a correct Host, so only the extra fields decide; the
  // trailing "\r\n" ends the head.
  const auto request = [&](const std::string& target, const std::string& fields) {
    return raw_exchange(server_.port(), "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port() +
                                            "\r\nContent-Length: 0\r\n" + fields + "\r\n");
  };
  // Refused origins: a foreign site, the literal "null", the right host and port under https, and
  // a name that only begins with the local origin.
  for (const std::string& origin : std::vector<std::string>{"http://evil.example", "null", "https://127.0.0.1:" + port(),
                                   "http://127.0.0.1:" + port() + ".evil.example"}) {
    EXPECT_EQ(request("/api/x", "Origin: " + origin + "\r\n").status, 403) << origin;
  }
  // Two Origin fields, one local and one foreign, are refused rather than judged by the first.
  EXPECT_EQ(request("/api/x", "Origin: http://localhost:" + port() + "\r\nOrigin: http://evil.example\r\n").status, 403);
  EXPECT_EQ(server_.recorder().calls(), 0);

  EXPECT_EQ(request("/api/x", "Origin: http://127.0.0.1:" + port() + "\r\n").status, 200);
  EXPECT_EQ(request("/api/x", "Origin: http://localhost:" + port() + "\r\n").status, 200);
  // A request with no Origin at all is forwarded, which makes the three calls counted next.
  EXPECT_EQ(request("/healthz", "").status, 200);
  EXPECT_EQ(server_.recorder().calls(), 3);
  // Static files do not depend on the origin (a page's own images send one).
  EXPECT_EQ(raw_exchange(server_.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port() +
                                              "\r\nOrigin: http://evil.example\r\n\r\n")
                .status,
            200);
}

// A page in the user's ordinary browser can send a simple GET without any Origin field; its
// Sec-Fetch-Site field still says that another site sent it.
TEST_F(AccessTest, ForwardedRequestsFromOtherSitesAreForbidden) {
  const auto request = [&](const std::string& target, const std::string& fields) {
    return raw_exchange(server_.port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port() + "\r\n" +
                                            fields + "\r\n");
  };
  for (const std::string& target : std::vector<std::string>{"/api/original/7", "/healthz", "/login?returnTo=%2F"}) {
    // Only the exact values same-origin and none pass: same-site, a change of case and an empty
    // value are refused.
    for (const std::string& site : std::vector<std::string>{"cross-site", "same-site", "Cross-Site", ""}) {
      const auto answer = request(target, "Sec-Fetch-Site: " + site + "\r\n");
      EXPECT_EQ(answer.status, 403) << target << " " << site;
      EXPECT_EQ(answer.body, "forbidden");
    }
    // A repeated field is refused if any of its values is refused.
    EXPECT_EQ(request(target, "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n").status, 403) << target;
  }
  EXPECT_EQ(server_.recorder().calls(), 0);

  EXPECT_EQ(request("/api/x", "Sec-Fetch-Site: same-origin\r\n").status, 200);
  EXPECT_EQ(request("/api/x", "Sec-Fetch-Site: none\r\n").status, 200);  // typed into the address bar
  EXPECT_EQ(request("/login", "Sec-Fetch-Site: none\r\n").status, 200);
  EXPECT_EQ(request("/healthz", "").status, 200);
  // The four accepted requests above are the only ones forwarded.
  EXPECT_EQ(server_.recorder().calls(), 4);
  // The front end's own files may be embedded anywhere.
  EXPECT_EQ(request("/", "Sec-Fetch-Site: cross-site\r\n").status, 200);

  // The same Sec-Fetch-Site rule holds over HTTP/2, through curl instead of raw bytes.
  CurlRequest h2;
  h2.http2 = true;
  h2.headers = {"Sec-Fetch-Site: cross-site"};
  EXPECT_EQ(curl_fetch(server_.port(), "/api/x", h2).status, 403);
  h2.headers = {"Sec-Fetch-Site: same-origin"};
  EXPECT_EQ(curl_fetch(server_.port(), "/api/x", h2).status, 200);
}

TEST_F(AccessTest, Http2ChecksAuthorityAndOrigin) {
  CurlRequest request;
  request.http2 = true;
  // Over HTTP/2 the host comes from the request's authority rather than a Host line.
  request.host = "evil.example";
  EXPECT_EQ(curl_fetch(server_.port(), "/", request).status, 403);
  EXPECT_EQ(curl_fetch(server_.port(), "/api/x", request).status, 403);
  request.host = "localhost";
  EXPECT_EQ(curl_fetch(server_.port(), "/", request).status, 200);
  request.headers = {"Origin: http://evil.example"};
  EXPECT_EQ(curl_fetch(server_.port(), "/api/x", request).status, 403);
  EXPECT_EQ(server_.recorder().calls(), 0);
  request.headers = {"Origin: http://localhost:" + port()};
  EXPECT_EQ(curl_fetch(server_.port(), "/api/x", request).status, 200);
}

}  // namespace
}  // namespace nesk::proxy::test
