#include "proxy/listener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/post.hpp>

#include <cerrno>
#include <utility>

#include "platform/core/os_error.h"

namespace nesk::proxy {

namespace asio = boost::asio;
using asio::ip::tcp;
using platform::os_error_text;

Result<UniqueFd> open_listening_socket(const tcp::endpoint& endpoint) {
  UniqueFd fd(::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return make_error(os_error_text(errno));
  // Without it a restart cannot bind for a minute after any connection closed (TIME_WAIT); it
  // still refuses a second live listener. SO_REUSEPORT, which would not, is never set.
  const int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd.get(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0 ||
      ::listen(fd.get(), 128) != 0) {
    return make_error(os_error_text(errno));
  }
  return fd;
}

AcceptFailure accept_failure(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
      return AcceptFailure::skip;
    case EBADF:
    case ENOTSOCK:
    case EINVAL:
      return AcceptFailure::end;
    default:
      // Linux also reports a new connection's pending network error here (EPROTO, EOPNOTSUPP,
      // ENETUNREACH and the like): not the listener's fault, so serving goes on.
      return AcceptFailure::pause;
  }
}

Acceptor::Acceptor(asio::io_context& io, UniqueFd listening, OnAccept on_accept, AcceptCall call)
    : acceptor_(io), pause_(io), on_accept_(std::move(on_accept)), accept_(std::move(call)) {
  if (!accept_) {
    accept_ = [](int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); };
  }
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(listening.get(), reinterpret_cast<sockaddr*>(&address), &length);
  const auto protocol = address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
  acceptor_.assign(protocol, listening.release());
}

std::uint16_t Acceptor::port() const { return acceptor_.local_endpoint().port(); }

void Acceptor::start(OnEnd on_end) {
  on_end_ = std::move(on_end);
  wait();
}

void Acceptor::wait() {
  acceptor_.async_wait(tcp::acceptor::wait_read,
                       [self = shared_from_this()](boost::system::error_code ec) {
                         // A pause came first: its end starts a new wait.
                         if (ec == asio::error::operation_aborted || self->paused_) return;
                         if (ec) return self->failed(ec.value());
                         self->accept_ready();
                       });
}

void Acceptor::accept_ready() {
  // A bounded batch per wake-up, so a flood of connections cannot starve this loop's sessions.
  for (int i = 0; i < 64; ++i) {
    const int fd = accept_(acceptor_.native_handle());
    if (fd >= 0) {
      on_accept_(UniqueFd(fd));
      continue;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    if (accept_failure(error) == AcceptFailure::skip) continue;
    return failed(error);
  }
  wait();
}

void Acceptor::failed(int error) {
  if (accept_failure(error) == AcceptFailure::end) {
    ended_ = true;
    if (on_end_) std::exchange(on_end_, nullptr)(make_error("accepting connections failed: " + os_error_text(error)));
    return;
  }
  begin_pause();
}

void Acceptor::begin_pause() {
  // Out of descriptors or memory: waiting lets other connections end first. Connections that come
  // meanwhile wait in the listening socket's queue.
  paused_ = true;
  maybe_paused_.store(true, std::memory_order_relaxed);
  pause_.expires_after(ACCEPT_PAUSE);
  // Ended by the time or cancelled by resume(): either way accepting goes on.
  pause_.async_wait([self = shared_from_this()](boost::system::error_code) {
    if (!self->paused_) return;
    self->paused_ = false;
    self->maybe_paused_.store(false, std::memory_order_relaxed);
    self->wait();
  });
}

void Acceptor::pause() {
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    if (self->paused_ || self->ended_) return;
    boost::system::error_code ec;
    self->acceptor_.cancel(ec);  // the pending wait ends without taking anything
    self->begin_pause();
  });
}

void Acceptor::resume() {
  if (!maybe_paused_.load(std::memory_order_relaxed)) return;
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    if (self->paused_) self->pause_.cancel();
  });
}

}  // namespace nesk::proxy
