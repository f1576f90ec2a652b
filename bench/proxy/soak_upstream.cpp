// The upstream server of the soak benchmark: HTTP/1.1 keep-alive on 127.0.0.1 with fixed answers
// and scripted faults, by path:
//   /api/1k            1 KiB, Content-Length
//   /api/200k          200 KiB, Content-Length
//   /api/stream        64 KiB chunked, in 8 pieces 5 ms apart
//   /api/stall         never answers; the connection stays open until the peer closes it
//   /api/close-early   announces 200 KiB, sends 16 KiB, closes
//   /api/reset         closes with a reset as soon as the request is read
//   anything else      404
//
//   nesk-soak-upstream PORT [THREADS]
//
// Request bodies are not expected (the benchmark sends GETs); a request with one ends the
// connection.

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Makes each awaited operation return its error code in a tuple instead of throwing, so every
// failure below is handled by checking the code and ending the coroutine, which closes the socket.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Builds a complete 200 response once at start, with a body of `size` bytes of 'a' and a matching
// Content-Length, so serving it takes a single write.
std::string fixed_answer(std::size_t size, std::string_view type) {
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
                       "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  answer.append(size, 'a');
  return answer;
}

const std::string k1k = fixed_answer(1024, "application/json");
const std::string k200k = fixed_answer(200 * 1024, "application/octet-stream");
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kStreamPiece = "2000\r\n" + std::string(8192, 's') + "\r\n";
// Announces 204800 bytes, the same as k200k's body, but only 16 KiB follow, so the peer sees a
// body cut short.
const std::string kEarlyHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 204800\r\n\r\n" +
    std::string(16 * 1024, 'e');

// For "GET /api/1k HTTP/1.1" this gives "/api/1k". A line with fewer than two spaces gives an
// empty target, which falls through to the 404 answer.
std::string_view target_of(std::string_view head) {
  const auto first = head.find(' ');
  if (first == std::string_view::npos) return {};
  const auto second = head.find(' ', first + 1);
  if (second == std::string_view::npos) return {};
  return head.substr(first + 1, second - first - 1);
}

// Lowercasing lets header names match in any case. A header counts as a body unless its value
// begins with " 0", so "Content-Length: 0" passes while "Transfer-Encoding: chunked" ends the
// connection.
bool has_body(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view name : {"\ncontent-length:", "\ntransfer-encoding:"}) {
    const auto at = lower.find(name);
    if (at != std::string::npos && lower.compare(at + name.size(), 3, " 0\r") != 0) return true;
  }
  return false;
}

asio::awaitable<void> serve(tcp::socket socket) {
  boost::system::error_code ignored;
  // Turns off Nagle so the short answers and the small timed stream pieces leave at once.
  socket.set_option(tcp::no_delay(true), ignored);
  asio::streambuf in;
  asio::steady_timer timer(socket.get_executor());
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(socket, in, "\r\n\r\n", kNoThrow);
    if (ec) co_return;
    const std::string head(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + n);
    // n counts up to and including the blank line, but read_until may have read further;
    // consume(n) keeps the bytes of a pipelined next request in `in` for the next pass.
    in.consume(n);
    // An unread body would be parsed as the next request head, so the connection ends instead.
    if (has_body(head)) co_return;
    std::string_view path = target_of(head);
    path = path.substr(0, path.find('?'));
    if (path == "/api/1k") {
      auto [wec, w] = co_await asio::async_write(socket, asio::buffer(k1k), kNoThrow);
      if (wec) co_return;
    } else if (path == "/api/200k") {
      auto [wec, w] = co_await asio::async_write(socket, asio::buffer(k200k), kNoThrow);
      if (wec) co_return;
    } else if (path == "/api/stream") {
      auto [wec, w] = co_await asio::async_write(socket, asio::buffer(kStreamHead), kNoThrow);
      if (wec) co_return;
      // Sends eight chunks, each after a 5 ms wait on the connection's one timer, so the whole
      // answer takes at least 40 ms.
      for (int i = 0; i < 8; ++i) {
        timer.expires_after(5ms);
        co_await timer.async_wait(kNoThrow);
        auto [pec, p] = co_await asio::async_write(socket, asio::buffer(kStreamPiece), kNoThrow);
        if (pec) co_return;
      }
      auto [eec, e] = co_await asio::async_write(socket, asio::buffer("0\r\n\r\n", 5), kNoThrow);
      if (eec) co_return;
    } else if (path == "/api/stall") {
      // Waits for the peer to give up: reading returns only when it closes.
      char byte;
      co_await socket.async_read_some(asio::buffer(&byte, 1), kNoThrow);
      co_return;
    } else if (path == "/api/close-early") {
      co_await asio::async_write(socket, asio::buffer(kEarlyHead), kNoThrow);
      co_return;
    } else if (path == "/api/reset") {
      // A zero linger timeout makes the close on co_return abort the connection with a reset
      // instead of an orderly shutdown.
      socket.set_option(asio::socket_base::linger(true, 0), ignored);
      co_return;
    } else {
      auto [wec, w] = co_await asio::async_write(socket, asio::buffer(kNotFound), kNoThrow);
      if (wec) co_return;
    }
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, std::vector<std::unique_ptr<asio::io_context>>& loops) {
  std::size_t next = 0;
  for (;;) {
    // Binds each accepted socket to the next loop in turn, so with two loops connections go to 0,
    // 1, 0, 1. The counter advances even when an accept fails.
    auto& loop = *loops[next++ % loops.size()];
    auto [ec, socket] = co_await acceptor.async_accept(loop, kNoThrow);
    // Aborted means the acceptor was closed or cancelled, so accepting stops; other errors just
    // skip one attempt.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    asio::co_spawn(loop, serve(std::move(socket)), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s PORT [THREADS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  // A zero, negative or unparsable thread count becomes one thread; without the argument there are
  // two.
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  std::vector<std::unique_ptr<asio::io_context>> loops;
  // With concurrency hint 1, each context is run by exactly one thread, so no connection's
  // coroutine runs on two threads at once.
  for (int i = 0; i < threads; ++i) loops.push_back(std::make_unique<asio::io_context>(1));

  tcp::acceptor acceptor(*loops[0]);
  acceptor.open(tcp::v4());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind({asio::ip::make_address("127.0.0.1"), port});
  acceptor.listen(1024);
  asio::signal_set signals(*loops[0], SIGINT, SIGTERM);
  signals.async_wait([&](auto, int) {
    for (auto& loop : loops) loop->stop();
  });
  asio::co_spawn(*loops[0], accept_loop(acceptor, loops), asio::detached);

  std::vector<std::thread> workers;
  // Without the guards, a worker whose loop has no connection yet would find no work and return
  // from run() at once.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& loop : loops) guards.emplace_back(loop->get_executor());
  for (int i = 1; i < threads; ++i) workers.emplace_back([&loops, i] { loops[i]->run(); });
  std::printf("soak upstream on 127.0.0.1:%u\n", port);
  std::fflush(stdout);
  loops[0]->run();
  // The worker loops keep their guards, so they end only through stop(), and the joins below wait
  // for that.
  for (auto& loop : loops) loop->stop();
  for (auto& worker : workers) worker.join();
  return 0;
}
