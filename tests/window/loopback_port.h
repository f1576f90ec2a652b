#pragma once
// A loopback port of a test's own, for web view loads that must not succeed. Bound without listening
// it refuses connections; listening, it takes them into its backlog and never answers. Either way no
// other program can take it meanwhile.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace nesk::platform::gtk {

class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    if (listening) ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackPort() { ::close(fd_); }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  std::string url(const std::string& rest) const { return "http://127.0.0.1:" + std::to_string(port_) + rest; }

 private:
  int fd_;
  int port_ = 0;
};

}  // namespace nesk::platform::gtk
