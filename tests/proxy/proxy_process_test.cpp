// The standalone local server as a child process in an unkind environment: started with its
// standard streams closed, and run out of descriptors by a flood of idle connections.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_server.h"

namespace nesk::proxy::test {
namespace {

using std::chrono::steady_clock;

// The server, started on any free loopback port with `ui` and an upstream that refuses connections.
class ServerProcess {
 public:
  // `closed_streams`: the child starts with descriptors 0, 1 and 2 closed.
  ServerProcess(const std::filesystem::path& ui, bool closed_streams) : err_(std::tmpfile()) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (closed_streams) {
        ::close(0);
        ::close(1);
        ::close(2);
      } else {
        const int nothing = ::open("/dev/null", O_WRONLY);
        ::dup2(nothing, 1);
        ::dup2(::fileno(err_), 2);
      }
      ::execl(NESK_LOCAL_PROXY_BIN, "nesk-local-proxy", "--address", "127.0.0.1:0", ui.c_str(),
              "http://127.0.0.1:9", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ServerProcess() {
    if (pid_ > 0 && running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::fclose(err_);
  }

  pid_t pid() const { return pid_; }
  bool running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exited_ = status;
    return false;
  }
  std::string exit_text() const {
    if (!exited_) return "running";
    if (WIFSIGNALED(*exited_)) return "ended by signal " + std::to_string(WTERMSIG(*exited_));
    return "exited with status " + std::to_string(WEXITSTATUS(*exited_));
  }
  std::string standard_error() const { return file_text(err_); }

  // The socket inodes of the child's descriptors, and how many descriptors it holds.
  std::set<std::string> socket_inodes() const {
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator(fd_dir(), ignored_)) {
      const std::string target = link_of(entry.path());
      if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
  }
  int descriptors() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fd_dir(), ignored_)) {
      (void)entry;
      ++count;
    }
    return count;
  }
  std::string descriptor(int fd) const { return link_of(fd_dir() / std::to_string(fd)); }

  // The port the child listens on, once it does.
  std::optional<std::uint16_t> listening_port() const {
    const std::set<std::string> ours = socket_inodes();
    std::ifstream table("/proc/" + std::to_string(pid_) + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && ours.contains(inode)) {
        return static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
      }
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path fd_dir() const { return "/proc/" + std::to_string(pid_) + "/fd"; }
  static std::string link_of(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::read_symlink(path, ec).string();
  }

  std::FILE* err_;
  pid_t pid_ = -1;
  std::optional<int> exited_;
  mutable std::error_code ignored_;
};

// A client socket with bounded waits, so a server that does not answer fails the test, not hangs it.
class Client {
 public:
  explicit Client(std::uint16_t port)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), host_("127.0.0.1:" + std::to_string(port)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }

  // Sends a GET and returns the answer's status line, or "" when none came within `wait`.
  std::string get(const std::string& target, std::chrono::milliseconds wait) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
    std::string received;
    const auto deadline = steady_clock::now() + wait;
    while (received.find("\r\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return {};
      char buffer[512];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received.substr(0, received.find("\r\n"));
  }

 private:
  int fd_;
  std::string host_;
  bool connected_ = false;
};

// Waits for the child to listen; its port, or none when it ended or took too long.
std::optional<std::uint16_t> wait_for_listening(ServerProcess& server) {
  std::optional<std::uint16_t> port;
  eventually([&] { return !server.running() || (port = server.listening_port()).has_value(); }, 20000);
  return port;
}

TEST(ServerProcess, StartedWithItsStandardStreamsClosedItWritesIntoNothingElse) {
  TempDir ui;
  ui.write("index.html", "index");
  ServerProcess server(ui.path(), true);
  const std::optional<std::uint16_t> port = wait_for_listening(server);
  ASSERT_TRUE(port) << server.exit_text();
  // Its descriptors 0 to 2 are /dev/null: the listening line went there, not into the forwarder's
  // eventfd or a socket that took the free number.
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(server.descriptor(fd), "/dev/null") << "descriptor " << fd;
  EXPECT_EQ(Client(*port).get("/", std::chrono::seconds(10)), "HTTP/1.1 200 OK");
  EXPECT_EQ(Client(*port).get("/api/assets", std::chrono::seconds(30)), "HTTP/1.1 502 Bad Gateway");
  EXPECT_TRUE(server.running()) << server.exit_text();
}

TEST(ServerProcess, AFloodOfIdleConnectionsPastTheDescriptorLimitIsSurvived) {
  TempDir ui;
  ui.write("index.html", "index");
  ServerProcess server(ui.path(), false);
  const std::optional<std::uint16_t> port = wait_for_listening(server);
  ASSERT_TRUE(port) << server.exit_text();
  ASSERT_EQ(Client(*port).get("/", std::chrono::seconds(10)), "HTTP/1.1 200 OK");

  // Room for 20 more descriptors, then three times as many idle connections as that.
  const int limit = server.descriptors() + 20;
  const rlimit few{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < 60; ++i) {
    flood.push_back(std::make_unique<Client>(*port));
    ASSERT_TRUE(flood.back()->connected());
  }
  // The server takes connections until its descriptors run out, and goes on running.
  EXPECT_TRUE(eventually([&] { return !server.running() || server.descriptors() >= limit; }, 10000));
  ASSERT_TRUE(server.running()) << server.exit_text() << "\n" << server.standard_error();

  // The flood leaves; within a second the page is served again. Until the server has read every
  // departure its descriptors are still short, and a request then rightly gets 503.
  flood.clear();
  const auto left = steady_clock::now();
  const auto deadline = left + std::chrono::seconds(1);
  std::string status;
  for (auto now = left; now < deadline && status != "HTTP/1.1 200 OK"; now = steady_clock::now())
    status = Client(*port).get("/", std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_LT(steady_clock::now() - left, std::chrono::seconds(1));
  EXPECT_TRUE(server.running()) << server.exit_text() << "\n" << server.standard_error();
}

}  // namespace
}  // namespace nesk::proxy::test
