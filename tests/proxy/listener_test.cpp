// The listening socket and the proxy thread's start: close-on-exec sockets, immediate re-binding,
// refusal of a second live listener, and the lines and ready signal around the bind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "http_clients.h"
#include "proxy/listener.h"
#include "proxy/proxy_thread.h"
#include "test_server.h"

namespace nesk::proxy::test {
namespace {

using boost::asio::ip::tcp;

tcp::endpoint loopback(std::uint16_t port) { return {boost::asio::ip::make_address("127.0.0.1"), port}; }

std::string file_text(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  return text;
}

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
