#include "connection_harness.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "proxy/http1_session.h"
#include "proxy/local_access.h"
#include "proxy/router.h"
#include "proxy/server_context.h"
#include "proxy/static_files.h"

namespace nesk::proxy::fuzz {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::uint16_t kPort = 1420;
constexpr std::size_t kBodyLimit = 64 * 1024;
// Far beyond what any input needs: only a server that waits for nothing ever gets here.
constexpr std::chrono::seconds kHangLimit{20};

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A small UI directory, removed when the process ends.
std::filesystem::path make_ui_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nesk-fuzz-ui-XXXXXX").string();
  const char* made = ::mkdtemp(pattern.data());
  NESK_FUZZ_CHECK(made != nullptr);
  static const std::filesystem::path dir(made);
  write_file(dir / "index.html", "<!doctype html><title>index</title>");
  write_file(dir / "app.js", "console.log('app');");
  write_file(dir / "sub" / "index.html", "sub index");
  write_file(dir / "large.bin", std::string(300 * 1024, 'x'));
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  return dir;
}

// The number after `prefix` in `path` (three digits at most), or `fallback`.
int number_after(std::string_view path, std::string_view prefix, int fallback) {
  const auto at = path.find(prefix);
  if (at == std::string_view::npos) return fallback;
  const std::string_view digits = path.substr(at + prefix.size(), 3);
  int value = fallback;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

void send_pieces(std::shared_ptr<Exchange> exchange, int left, std::size_t size) {
  if (left == 0) return exchange->finish();
  auto next = [exchange, left, size] { send_pieces(exchange, left - 1, size); };
  exchange->send_body(std::string(size, 'b'), std::move(next));
}

// The stand-in forwarder. Paths pick the behaviour, so the fuzzer finds each one from a seed.
void forward(std::shared_ptr<Exchange> exchange) {
  const std::string path = exchange->request().target;
  if (path.find("/drop") != std::string::npos) return;  // let go of without a word
  const bool hold = path.find("/hold") != std::string::npos;
  if (hold) {
    // Never answers once the body is read: the exchange lives until the client goes.
    exchange->on_cancel([exchange] {});
  } else {
    exchange->on_cancel([] {});
  }
  // The body is read first, as the real forwarder does: until it is asked for, the session leaves
  // the connection's bytes unread and cannot see the client go.
  const int status = number_after(path, "/status/", 200);
  exchange->read_body(kBodyLimit, [exchange, path, status, hold](Result<std::string> body) {
    if (!body) {
      exchange->send_head(400, {{"content-type", "text/plain"}});
      exchange->send_body(body.message(), {});
      return exchange->finish();
    }
    if (hold) return;
    if (path.find("/nohead") != std::string::npos) return exchange->finish();
    if (path.find("/stream") != std::string::npos) {
      exchange->send_head(status, {{"content-type", "application/octet-stream"}});
      return send_pieces(exchange, number_after(path, "/stream/", 3), 20 * 1024);
    }
    if (path.find("/short") != std::string::npos) {
      exchange->send_head(status, {{"content-length", "100"}});
      exchange->send_body("too short", {});
      return exchange->finish();
    }
    if (path.find("/long") != std::string::npos) {
      exchange->send_head(status, {{"content-length", "4"}});
      exchange->send_body("longer than announced", {});
      return exchange->finish();
    }
    if (path.find("/abort") != std::string::npos) {
      exchange->send_head(status, {});
      exchange->send_body("partial", {});
      return exchange->abort();
    }
    HeaderList fields{{"content-type", "text/plain"},
                      {"content-length", std::to_string(body->size())},
                      {"set-cookie", "a=1"},
                      {"set-cookie", "b=2"},
                      {"connection", "close"},
                      {"bad name", "dropped"}};
    exchange->send_head(status, std::move(fields));
    exchange->send_body(std::move(*body), {});
    exchange->finish();
  });
}

std::shared_ptr<ServerContext> make_context() {
  ServerLimits limits;
  limits.idle_timeout = std::chrono::seconds(2);
  return std::make_shared<ServerContext>(Router(StaticFiles(make_ui_dir()), &forward), LocalAccess(kPort), limits);
}

}  // namespace

void run_connection(std::string_view input) {
  static const std::shared_ptr<ServerContext> context = make_context();

  int fds[2];
  NESK_FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0);
  const int client = fds[1];
  asio::io_context io;
  {
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.assign(tcp::v4(), fds[0], ec);
    NESK_FUZZ_CHECK(!ec);
    std::make_shared<Http1Session>(std::move(socket), context)->start();
  }

  std::size_t written = 0;
  bool shut = false;
  bool server_closed = false;
  char sink[64 * 1024];
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  for (;;) {
    while (written < input.size()) {
      const ssize_t n = ::send(client, input.data() + written, input.size() - written, MSG_NOSIGNAL);
      if (n <= 0) {
        // The server closed the connection: the rest of the input can no longer arrive.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        written = input.size();
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    while (!server_closed) {
      const ssize_t n = ::recv(client, sink, sizeof sink, 0);
      if (n > 0) continue;
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) server_closed = true;
      break;
    }
    const std::size_t ran = io.poll();
    if (io.stopped()) break;
    if (ran == 0) {
      if (written == input.size() && !shut) {
        ::shutdown(client, SHUT_WR);
        shut = true;
      } else {
        io.run_one_for(std::chrono::milliseconds(1));
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the connection did not end within %lld s\n",
                   static_cast<long long>(kHangLimit.count()));
      std::abort();
    }
  }
  ::close(client);
  // Every answer byte a session held is given back when its connection ends.
  NESK_FUZZ_CHECK(context->buffered.current() == 0);
}

}  // namespace nesk::proxy::fuzz
