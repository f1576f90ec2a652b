// The HTTP/2 session when nghttp2 refuses a call (it fails only for want of memory): linked with
// the three calls wrapped, so a test can make one fail. The connection then closes rather than run
// on without its settings, or keep a stream that could not be reset waiting for ever.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "http_clients.h"
#include "test_server.h"

namespace {

enum class Refused { none, settings, window, reset };
std::atomic<Refused> refused{Refused::none};

}  // namespace

extern "C" {
int __real_nghttp2_submit_settings(nghttp2_session*, uint8_t, const nghttp2_settings_entry*, size_t);
int __real_nghttp2_session_set_local_window_size(nghttp2_session*, uint8_t, int32_t, int32_t);
int __real_nghttp2_submit_rst_stream(nghttp2_session*, uint8_t, int32_t, uint32_t);

int __wrap_nghttp2_submit_settings(nghttp2_session* session, uint8_t flags, const nghttp2_settings_entry* entries,
                                   size_t count) {
  if (refused == Refused::settings) return NGHTTP2_ERR_NOMEM;
  return __real_nghttp2_submit_settings(session, flags, entries, count);
}
int __wrap_nghttp2_session_set_local_window_size(nghttp2_session* session, uint8_t flags, int32_t stream,
                                                 int32_t size) {
  if (refused == Refused::window) return NGHTTP2_ERR_NOMEM;
  return __real_nghttp2_session_set_local_window_size(session, flags, stream, size);
}
int __wrap_nghttp2_submit_rst_stream(nghttp2_session* session, uint8_t flags, int32_t stream, uint32_t code) {
  if (refused == Refused::reset) return NGHTTP2_ERR_NOMEM;
  return __real_nghttp2_submit_rst_stream(session, flags, stream, code);
}
}

namespace nesk::proxy::test {
namespace {

class H2Refusals : public ::testing::Test {
 protected:
  H2Refusals() { ui_.write("index.html", "index"); }
  ~H2Refusals() override { refused = Refused::none; }

  // Opens an HTTP/2 connection (the preface and empty settings) and reads until the server closes
  // it: the bytes it sent first, or none when it kept the connection open for 10 seconds.
  std::optional<std::string> bytes_before_close() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    const std::string opening = std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string("\0\0\0\4\0\0\0\0\0", 9);
    ::send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
    std::string received;
    std::optional<std::string> outcome;
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 10000) != 1) break;
      char buffer[512];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        outcome = received;
        break;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return outcome;
  }

  Response fetch_h2(const std::string& target) {
    CurlRequest request;
    request.http2 = true;
    return curl_fetch(server_.port(), target, request);
  }

  TempDir ui_;
  TestServer server_{ui_.path()};
};

TEST_F(H2Refusals, AConnectionWhoseSettingsCannotBeMadeIsClosedBeforeAnythingIsSent) {
  for (const Refused call : {Refused::settings, Refused::window}) {
    refused = call;
    EXPECT_EQ(bytes_before_close(), "");
  }
  refused = Refused::none;
  EXPECT_EQ(fetch_h2("/").body, "index");
}

TEST_F(H2Refusals, AStreamThatCannotBeResetEndsWithItsConnection) {
  server_.recorder().set_behaviour([](std::shared_ptr<Exchange> exchange, Recorder& recorder) {
    exchange->send_head(200, {{"Content-Length", "10"}});
    exchange->abort();
    recorder.hold(exchange);
  });
  refused = Refused::reset;
  const auto cut = fetch_h2("/api/x");
  EXPECT_NE(cut.error, "");
  EXPECT_NE(cut.error, "Timeout was reached");
  refused = Refused::none;
  server_.recorder().set_behaviour(&Recorder::default_behaviour);
  EXPECT_EQ(fetch_h2("/api/y").body, "forwarded GET /api/y");
}

}  // namespace
}  // namespace nesk::proxy::test
