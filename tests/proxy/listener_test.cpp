// The listening socket and the proxy thread's start: close-on-exec sockets, immediate re-binding,
// refusal of a second live listener, the accept loop's answer to failed accepts, and the lines and
// ready signal around the bind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include "http_clients.h"
#include "proxy/listener.h"
#include "proxy/proxy_thread.h"
#include "proxy/runtime.h"
#include "test_server.h"

namespace nesk::proxy::test {
namespace {

using boost::asio::ip::tcp;

tcp::endpoint loopback(std::uint16_t port) { return {boost::asio::ip::make_address("127.0.0.1"), port}; }

TEST(Listener, EverySocketIsCloseOnExec) {
  TempDir ui;
  ui.write("index.html", "index");
  TestServer server(ui.path());
  // Connections that the server has accepted and still holds open.
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < 3; ++i) {
    connections.push_back(std::make_unique<RawConnection>(server.port()));
    connections.back()->send("GET / HTTP/1.1\r\nHost: " + server.authority() + "\r\n\r\n");
    EXPECT_EQ(connections.back()->read().status, 200);
  }
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || !target.starts_with("socket:")) continue;
    const int fd = std::stoi(entry.path().filename().string());
    bool ours = false;
    for (const auto& connection : connections) ours = ours || connection->fd() == fd;
    if (ours) continue;  // the test's own client ends
    ++sockets;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket fd " << fd;
  }
  EXPECT_GE(sockets, 4);  // the listener and three accepted connections
}

TEST(Listener, RebindsAtOnceAfterClosedConnections) {
  std::uint16_t port = 0;
  {
    TempDir ui;
    ui.write("index.html", "index");
    TestServer server(ui.path());
    port = server.port();
    // The server closes these connections first, which leaves them in TIME_WAIT on its side.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(raw_exchange(port, "GET / HTTP/1.1\r\nHost: " + server.authority() + "\r\nConnection: close\r\n\r\n")
                    .status,
                200);
    }
  }
  auto again = open_listening_socket(loopback(port));
  EXPECT_TRUE(again.ok()) << (again.ok() ? "" : again.message());
}

TEST(Listener, SecondLiveListenerIsRefusedWithTheSystemText) {
  auto first = open_listening_socket(loopback(0));
  ASSERT_TRUE(first.ok());
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(first->get(), reinterpret_cast<sockaddr*>(&address), &length);
  auto second = open_listening_socket(loopback(ntohs(address.sin_port)));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), "Address already in use (os error 98)");
}

// An accept loop over a real listening socket whose first accept fails with a chosen error.
class FailingAccept {
 public:
  explicit FailingAccept(int error) : error_(error) {
    auto listening = open_listening_socket(loopback(0));
    if (!listening) throw std::runtime_error(listening.message());
    acceptor_ = std::make_shared<Acceptor>(
        runtime_.first(), std::move(*listening),
        [this](UniqueFd) { ++accepted_; },
        [this](int fd) {
          std::lock_guard lock(mutex_);
          calls_.push_back(std::chrono::steady_clock::now());
          if (calls_.size() == 1) {
            errno = error_;
            return -1;
          }
          return ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        });
    port_ = acceptor_->port();
    boost::asio::post(runtime_.first(), [this] {
      acceptor_->start([this](Error error) {
        std::lock_guard lock(mutex_);
        ended_ = error.message;
      });
    });
  }
  ~FailingAccept() { runtime_.shutdown(); }

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }
  std::optional<std::string> ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // The time between the failed accept and the next try.
  std::chrono::milliseconds retry_gap() {
    std::lock_guard lock(mutex_);
    if (calls_.size() < 2) return std::chrono::milliseconds::max();
    return std::chrono::duration_cast<std::chrono::milliseconds>(calls_[1] - calls_[0]);
  }

 private:
  const int error_;
  Runtime runtime_{1};
  std::shared_ptr<Acceptor> acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> calls_;
  std::optional<std::string> ended_;
};

// One loop per error, all at once, each with a client waiting.
struct FailingAccepts {
  explicit FailingAccepts(std::initializer_list<int> errors) {
    for (const int error : errors) {
      loops.push_back(std::make_unique<FailingAccept>(error));
      clients.push_back(std::make_unique<RawConnection>(loops.back()->port()));
    }
  }
  std::vector<std::unique_ptr<FailingAccept>> loops;
  std::vector<std::unique_ptr<RawConnection>> clients;
};

TEST(Acceptor, AConnectionThatWentAwayIsSkippedAndServingGoesOn) {
  FailingAccepts all{ECONNABORTED, ECONNRESET, ECONNREFUSED, EINTR};
  for (auto& loop : all.loops) {
    EXPECT_TRUE(eventually([&] { return loop->accepted() == 1; }));
    EXPECT_EQ(loop->ended(), std::nullopt);
  }
}

TEST(Acceptor, AnyOtherErrorPausesASecondAndAcceptsAgain) {
  // Out of descriptors or memory, and the pending network errors Linux hands over from a new
  // connection: none of them is the listener's fault.
  FailingAccepts all{EMFILE, ENFILE, ENOBUFS, ENOMEM, EPERM, EPROTO, EOPNOTSUPP, ENETDOWN,
                     EHOSTUNREACH, ENETUNREACH, ENOPROTOOPT, EHOSTDOWN, ENONET, ETIMEDOUT, EIO};
  for (auto& loop : all.loops) {
    EXPECT_TRUE(eventually([&] { return loop->accepted() == 1; }, 10000));
    EXPECT_GE(loop->retry_gap(), ACCEPT_PAUSE - std::chrono::milliseconds(50));
    EXPECT_EQ(loop->ended(), std::nullopt);
  }
}

TEST(Acceptor, AListenerThatCannotWorkEndsServingAndSaysWhy) {
  FailingAccepts all{EBADF, ENOTSOCK, EINVAL};
  const char* texts[] = {
      "accepting connections failed: Bad file descriptor (os error 9)",
      "accepting connections failed: Socket operation on non-socket (os error 88)",
      "accepting connections failed: Invalid argument (os error 22)",
  };
  for (std::size_t i = 0; i < all.loops.size(); ++i) {
    auto& loop = all.loops[i];
    EXPECT_TRUE(eventually([&] { return loop->ended().has_value(); }));
    EXPECT_EQ(loop->ended(), texts[i]);
    EXPECT_EQ(loop->accepted(), 0);
  }
}

TEST(Runtime, AHandlerThatThrowsLeavesItsLoopServingTheOthers) {
  Runtime runtime(1);
  boost::asio::post(runtime.first(), [] { throw std::runtime_error("a handler that fails"); });
  std::promise<void> later;
  boost::asio::post(runtime.first(), [&later] { later.set_value(); });
  EXPECT_EQ(later.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A connection the server took but could not hand to a loop (no memory, or no descriptor for the
// loop's own needs) makes the accept loop rest; a connection that closes ends the rest at once.
TEST(Acceptor, ARestEndsAsSoonAsAConnectionCloses) {
  Runtime runtime(1);
  auto listening = open_listening_socket(loopback(0));
  ASSERT_TRUE(listening.ok());
  std::atomic<int> accepted{0};
  std::shared_ptr<Acceptor> acceptor;
  acceptor = std::make_shared<Acceptor>(runtime.first(), std::move(*listening), [&](UniqueFd) {
    if (++accepted == 1) acceptor->pause();
  });
  boost::asio::post(runtime.first(), [&] { acceptor->start([](Error) {}); });
  RawConnection first(acceptor->port());
  ASSERT_TRUE(eventually([&] { return accepted == 1; }));
  // Resting: a second connection waits in the queue until a connection closes, well before the
  // rest would end by itself.
  RawConnection second(acceptor->port());
  const auto closed = [&] {
    acceptor->resume();
    return accepted == 2;
  };
  EXPECT_TRUE(eventually(closed, static_cast<int>(ACCEPT_PAUSE.count() * 1000 / 2)));
  runtime.shutdown();
}

TEST(ProxyThread, PortTakenGivesTheErrorLineAndNoSignal) {
  auto held = open_listening_socket(loopback(0));
  ASSERT_TRUE(held.ok());
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(held->get(), reinterpret_cast<sockaddr*>(&address), &length);

  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ServerOptions options;
  options.address = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  options.out = out;
  options.err = err;
  std::promise<void> ready;
  auto signal = ready.get_future();
  proxy_thread_main(ProxyThreadArgs{"ui", "http://127.0.0.1:9", std::move(ready)}, options);

  ASSERT_EQ(signal.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_THROW(signal.get(), std::future_error);  // dropped unsent
  EXPECT_EQ(file_text(out), "");
  EXPECT_EQ(file_text(err), "local server exited: Address already in use (os error 98)\n");
  std::fclose(out);
  std::fclose(err);
}

TEST(ProxyThread, BadAddressGivesTheParseError) {
  std::FILE* err = std::tmpfile();
  ServerOptions options;
  options.address = "127.0.0.1";
  options.err = err;
  proxy_thread_main(ProxyThreadArgs{"ui", "", {}}, options);
  EXPECT_EQ(file_text(err), "local server exited: invalid socket address syntax\n");
  std::fclose(err);
}

}  // namespace
}  // namespace nesk::proxy::test
