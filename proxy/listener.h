#pragma once
// The listening socket and its accept loop. Sockets are opened close-on-exec (the listener and
// every accepted connection), so nothing leaks into programs the host launches; the address may be
// re-bound at once after a restart (SO_REUSEADDR), while a second live listener is still refused.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>

#include "platform/core/result.h"
#include "proxy/unique_fd.h"

namespace nesk::proxy {

// Binds and listens (backlog 128). The error text is the system's with its code.
Result<UniqueFd> open_listening_socket(const boost::asio::ip::tcp::endpoint& endpoint);

// Accepts connections on a listening socket. Refused, reset and aborted connections are skipped at
// once; after an error that time may heal (no descriptors or memory left, for instance) it pauses
// one second and accepts again. Only a listening socket that can no longer work at all (closed, not
// a socket) ends serving, with that error.
class Acceptor : public std::enable_shared_from_this<Acceptor> {
 public:
  using OnAccept = std::function<void(UniqueFd)>;
  using OnEnd = std::function<void(Error)>;

  Acceptor(boost::asio::io_context& io, UniqueFd listening, OnAccept on_accept);
  void set_on_accept(OnAccept on_accept) { on_accept_ = std::move(on_accept); }
  void start(OnEnd on_end);
  std::uint16_t port() const;
  boost::asio::ip::tcp protocol() const { return acceptor_.local_endpoint().protocol(); }

 private:
  void wait();
  void accept_ready();

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pause_;
  OnAccept on_accept_;
  OnEnd on_end_;
};

}  // namespace nesk::proxy
