// The local server with the real forwarder while the upstream misbehaves: down, stalling, resetting
// connections, closing in the middle of an answer, and clients that leave mid-answer. The server
// keeps answering the other requests, and every descriptor a request opened (its connection from
// the page, its connection to the upstream) is closed once the request is over.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "forwarding_server.h"
#include "http_clients.h"
#include "loopback_listener.h"

namespace nesk::proxy::testing {
namespace {

// What each descriptor of this process refers to ("socket:[123]", "anon_inode:[eventfd]", ...).
std::multiset<std::string> open_descriptors() {
  std::multiset<std::string> targets;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return targets;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir)) continue;
    char target[256];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    targets.insert(n > 0 ? std::string(entry->d_name) + " " + std::string(target, static_cast<std::size_t>(n))
                         : std::string(entry->d_name));
  }
  ::closedir(dir);
  return targets;
}

// The descriptors in `now` that were not in `before`, for the failure message.
std::string opened_since(const std::multiset<std::string>& before, const std::multiset<std::string>& now) {
  std::string text;
  for (const auto& target : now) {
    if (before.count(target) == 0) text += "\n  " + target;
  }
  return text;
}

// An upstream on 127.0.0.1 that misbehaves by path, one thread per connection, and closes each
// connection's descriptor as soon as the connection is over (unlike ScriptedUpstream, which keeps
// them to the end), so descriptors can be counted:
//   /api/ok     200 "ok", keep-alive
//   /api/slow   announces 1 MiB, sends 16 KiB, then waits for the peer to close
//   /api/stall  never answers; waits for the peer to close
//   /api/reset  closes with a reset once the request is read
//   /api/early  announces 1000 bytes, sends 10, closes
class FaultyUpstream {
 public:
  FaultyUpstream() {
    listen_fd_ = listen_on_loopback(port_, "faulty upstream");
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~FaultyUpstream() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& thread : threads_) thread.join();
    ::close(listen_fd_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int open_connections() const { return open_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++open_;
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
        --open_;
      });
    }
  }

  // Waits until the peer closes (or the upstream stops); false on stop.
  bool readable(int fd) const {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) != 0) return true;
    }
    return false;
  }
  void wait_closed(int fd) const {
    char sink[4096];
    while (readable(fd) && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
  }
  static void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void serve(int fd) const {
    std::string in;
    char buffer[4096];
    for (;;) {
      std::size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        if (!readable(fd)) return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        in.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string head = in.substr(0, end);
      in.erase(0, end + 4);
      const auto first = head.find(' ');
      const std::string path = head.substr(first + 1, head.find(' ', first + 1) - first - 1);
      if (path == "/api/ok") {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      } else if (path == "/api/slow") {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + std::string(16 * 1024, 's'));
        return wait_closed(fd);
      } else if (path == "/api/stall") {
        return wait_closed(fd);
      } else if (path == "/api/reset") {
        const linger abortive{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        return;
      } else if (path == "/api/early") {
        return send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
      } else {
        send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
      }
    }
  }

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> open_{0};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A port on which nothing listens.
std::string dead_upstream() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

void expect_ok(const ForwardingServer& server, const char* when) {
  for (bool http2 : {false, true}) {
    test::CurlRequest request;
    request.http2 = http2;
    const auto answer = test::curl_fetch(server.port(), "/api/ok", request);
    EXPECT_EQ(answer.status, 200) << when << (http2 ? " over HTTP/2: " : " over HTTP/1.1: ") << answer.error;
    EXPECT_EQ(answer.body, "ok") << when;
  }
}

std::string get(const ForwardingServer& server, std::string_view path) {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + server.authority() + "\r\n\r\n";
}

TEST(ForwardFaults, TheServerKeepsServingAndClosesEveryDescriptorOfAbortedRequests) {
  FaultyUpstream upstream;
  ForwardingServer server(upstream.url());
  ForwardingServer orphan(dead_upstream());
  // The first exchanges open what lives as long as the servers: the client's pooled connection,
  // and each event loop's own descriptors, made when the loop gets its first connection.
  for (int i = 0; i < 2; ++i) {
    expect_ok(server, "at first");
    EXPECT_EQ(test::raw_exchange(orphan.port(), get(orphan, "/api/ok")).status, 502);
  }
  ASSERT_TRUE(test::eventually([&] { return upstream.open_connections() <= 1; }));
  const auto before = open_descriptors();

  // Requests held open while the upstream stalls or sends slowly.
  std::vector<std::unique_ptr<test::RawConnection>> held;
  for (int i = 0; i < 6; ++i) {
    for (const char* path : {"/api/stall", "/api/slow"}) {
      held.push_back(std::make_unique<test::RawConnection>(server.port()));
      held.back()->send(get(server, path));
    }
  }
  // The slow answers have begun: their heads arrive.
  for (std::size_t i = 1; i < held.size(); i += 2) {
    EXPECT_NE(held[i]->read_interim().find("200"), std::string::npos);
  }
  expect_ok(server, "while the upstream stalls");

  for (int i = 0; i < 4; ++i) {
    const auto reset = test::raw_exchange(server.port(), get(server, "/api/reset"));
    EXPECT_EQ(reset.status, 502);
    EXPECT_TRUE(reset.body.starts_with("upstream: ")) << reset.body;
    const auto early = test::raw_exchange(server.port(), get(server, "/api/early"));
    // Cut off where it stood: after the head, or before it when the close came with the head.
    EXPECT_FALSE(early.error.empty()) << "a cut answer must not look complete";
    EXPECT_LT(early.body.size(), 1000u);
    const auto down = test::raw_exchange(orphan.port(), get(orphan, "/api/ok"));
    EXPECT_EQ(down.status, 502);
    EXPECT_TRUE(down.body.starts_with("upstream: ")) << down.body;
  }
  expect_ok(server, "after resets and early closes");

  // Clients leave: the held ones, and HTTP/2 clients that stop reading mid-answer.
  held.clear();
  for (int i = 0; i < 4; ++i) {
    test::CurlRequest request;
    request.http2 = true;
    request.on_data = [](std::string_view) { return false; };
    test::curl_fetch(server.port(), "/api/slow", request);
  }
  expect_ok(server, "after clients left");

  EXPECT_TRUE(test::eventually([&] { return upstream.open_connections() <= 1; }, 10000))
      << upstream.open_connections() << " upstream connections still open";
  EXPECT_TRUE(test::eventually([&] { return open_descriptors().size() <= before.size(); }, 10000))
      << "still open after the aborted requests:" << opened_since(before, open_descriptors());
}

}  // namespace
}  // namespace nesk::proxy::testing
