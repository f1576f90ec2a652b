#pragma once
// The listening socket and its accept loop. Sockets are opened close-on-exec (the listener and
// every accepted connection), so nothing leaks into programs the host launches; the address may be
// re-bound at once after a restart (SO_REUSEADDR), while a second live listener is still refused.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/core/result.h"
#include "proxy/unique_fd.h"

namespace nesk::proxy {

// Binds and listens (backlog 128). The error text is the system's with its code.
Result<UniqueFd> open_listening_socket(const boost::asio::ip::tcp::endpoint& endpoint);

// What the accept loop does after a failed accept, by the error's number.
enum class AcceptFailure {
  skip,   // the connection went away before it was taken (refused, reset, aborted): go on at once
  pause,  // anything else, such as no descriptors or memory left: wait, then accept again
  end,    // the listening socket itself is gone (closed, not a socket, not listening): stop serving
};
AcceptFailure accept_failure(int error);

// How long the loop waits at most after an error that time may heal.
inline constexpr std::chrono::seconds ACCEPT_PAUSE{1};

// Accepts connections on a listening socket, as accept_failure says for each failed accept. Only a
// listening socket that can no longer work at all ends serving, with the error
// "accepting connections failed: <system text>". A pause ends early when a connection lets go of
// its descriptor, so the server takes new connections as soon as it can serve them.
class Acceptor : public std::enable_shared_from_this<Acceptor> {
 public:
  using OnAccept = std::function<void(UniqueFd)>;
  using OnEnd = std::function<void(Error)>;
  // Takes one connection off the listening socket: a descriptor, or -1 with errno set. The
  // default is accept4, non-blocking and close-on-exec.
  using AcceptCall = std::function<int(int listening_fd)>;

  Acceptor(boost::asio::io_context& io, UniqueFd listening, OnAccept on_accept, AcceptCall call = {});
  void set_on_accept(OnAccept on_accept) { on_accept_ = std::move(on_accept); }
  void start(OnEnd on_end);
  std::uint16_t port() const;
  boost::asio::ip::tcp protocol() const { return acceptor_.local_endpoint().protocol(); }

  // From any thread. pause: a connection taken could not be served for want of descriptors or
  // memory; accepting rests as after such a failed accept. resume: a connection has closed, so a
  // pause ends now.
  void pause();
  void resume();

 private:
  void wait();
  void accept_ready();
  void failed(int error);
  void begin_pause();

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pause_;
  bool paused_ = false;  // on the acceptor's loop
  bool ended_ = false;
  std::atomic<bool> maybe_paused_{false};  // read by resume() on other threads
  OnAccept on_accept_;
  AcceptCall accept_;
  OnEnd on_end_;
};

}  // namespace nesk::proxy
