// The pool of idle upstream connections: it keeps no more than its bound, and it lets go of a
// connection as soon as the upstream closes it or it has idled past its limit, without waiting for
// a later request. The descriptors of the whole process are counted, as an operator would.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <filesystem>
#include <list>
#include <thread>

#include "forward_support.h"

namespace nesk::proxy::testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Polls `done` until it holds or `timeout` passes; true when it held.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A keep-alive upstream on its own loop that answers "ok" to every request, holds its answers
// from `hold` until `answer_all`, closes a connection's descriptor as soon as the peer closes it, and can
// close every connection from its side.
class PoolUpstream {
 public:
  PoolUpstream() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~PoolUpstream() {
    io_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  std::size_t open() const { return open_; }
  std::size_t waiting() const { return waiting_; }

  void hold() {
    asio::post(io_, [this] { answering_ = false; });
  }
  void answer_all() {
    asio::post(io_, [this] {
      answering_ = true;
      for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->asked) respond(it);
      }
    });
  }
  void close_all() {
    asio::post(io_, [this] {
      for (auto& connection : connections_) connection.socket.close();
    });
  }

 private:
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    asio::streambuf in;
    bool asked = false;
  };
  using Iterator = std::list<Connection>::iterator;

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      connections_.emplace_front(std::move(socket));
      ++open_;
      read(connections_.begin());
      accept();
    });
  }
  void read(Iterator connection) {
    asio::async_read_until(connection->socket, connection->in, "\r\n\r\n",
                           [this, connection](boost::system::error_code ec, std::size_t n) {
                             if (ec) return forget(connection);
                             connection->in.consume(n);
                             connection->asked = true;
                             ++waiting_;
                             if (answering_) respond(connection);
                           });
  }
  void respond(Iterator connection) {
    connection->asked = false;
    --waiting_;
    static const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    boost::system::error_code ignored;
    asio::write(connection->socket, asio::buffer(kAnswer), ignored);
    read(connection);
  }
  void forget(Iterator connection) {
    --open_;
    if (connection->asked) --waiting_;
    connections_.erase(connection);
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::list<Connection> connections_;
  std::atomic<std::size_t> open_{0};
  std::atomic<std::size_t> waiting_{0};
  bool answering_ = false;
  std::thread thread_;
};

// Runs `count` requests at once, each on a connection of its own, and waits for all their answers.
void burst(PoolUpstream& upstream, const std::shared_ptr<const ProxyState>& state, std::size_t count) {
  upstream.hold();
  std::vector<std::shared_ptr<FakeExchange>> exchanges;
  for (std::size_t i = 0; i < count; ++i) exchanges.push_back(start(state, get("/api/" + std::to_string(i))));
  ASSERT_TRUE(eventually([&] { return upstream.waiting() == count; }, 10s)) << upstream.waiting() << " waiting";
  upstream.answer_all();
  for (auto& exchange : exchanges) {
    ASSERT_TRUE(exchange->wait_end());
    EXPECT_EQ(exchange->status, 200);
    EXPECT_EQ(exchange->body, "ok");
  }
}

TEST(ForwardPool, KeepsAtMostItsBoundAndLetsGoOfWhatTheUpstreamCloses) {
  PoolUpstream upstream;
  const std::size_t before = open_descriptors();
  auto options = test_options();
  options.max_idle_connections = 16;
  options.pool_idle_timeout = 60s;  // far beyond the test: only the upstream's close can free them
  auto state = make_state(upstream.url(), options);

  burst(upstream, state, 64);
  EXPECT_EQ(state->client->idle_connections(), 16u);
  // The connections beyond the bound were closed: the upstream's ends follow.
  EXPECT_TRUE(eventually([&] { return upstream.open() == 16; }, 5s)) << upstream.open() << " open upstream";
  EXPECT_LE(open_descriptors(), before + 2 * 16 + 20);

  upstream.close_all();
  // The upstream's own ends close at once, which alone may bring the count under the bound: the
  // pool must have let go of every connection too.
  EXPECT_TRUE(eventually([&] { return state->client->idle_connections() == 0; }, 5s))
      << state->client->idle_connections() << " idle connections kept";
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= before + 20; }, 5s))
      << open_descriptors() - before << " descriptors more than before";

  // The pool goes on serving on new connections.
  burst(upstream, state, 4);
  EXPECT_EQ(state->client->idle_connections(), 4u);
}

TEST(ForwardPool, ClosesConnectionsThatIdlePastTheLimit) {
  PoolUpstream upstream;
  const std::size_t before = open_descriptors();
  auto options = test_options();
  options.pool_idle_timeout = 1500ms;
  auto state = make_state(upstream.url(), options);

  burst(upstream, state, 24);
  const auto ended = Clock::now();
  EXPECT_EQ(state->client->idle_connections(), 24u);
  EXPECT_GE(open_descriptors(), before + 2 * 24);

  // No request comes: the pool's own timer closes them, and the upstream's ends follow.
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= before + 20 && upstream.open() == 0; }, 10s))
      << open_descriptors() - before << " descriptors more than before";
  EXPECT_GE(Clock::now() - ended, 1s);
  EXPECT_EQ(state->client->idle_connections(), 0u);
}

}  // namespace
}  // namespace nesk::proxy::testing
