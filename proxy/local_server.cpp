#include "proxy/local_server.h"

#include <signal.h>

#include <boost/asio/post.hpp>

#include "proxy/http1_session.h"

namespace nesk::proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Files go out with sendfile, and the listening line to standard output; neither write can be told
// not to raise SIGPIPE. A client that gives up a download, or standard output that nobody reads,
// must fail that one write (EPIPE), not end the process. Programs the host launches get the default
// disposition back, as they start with every signal reset.
void ignore_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

// Takes a connection over on `loop`; false when the loop cannot watch its socket.
bool start_session(asio::io_context& loop, const std::shared_ptr<ServerContext>& context, tcp protocol, UniqueFd fd) {
  boost::system::error_code ec;
  tcp::socket socket(loop);
  socket.assign(protocol, fd.get(), ec);
  if (ec) return false;
  fd.release();
  std::make_shared<Http1Session>(std::move(socket), context)->start();
  return true;
}

void rest(const std::weak_ptr<Acceptor>& acceptor) {
  if (auto alive = acceptor.lock()) alive->pause();
}

}  // namespace

Result<std::unique_ptr<LocalServer>> LocalServer::bind(Runtime& runtime, const tcp::endpoint& endpoint,
                                                       Router router, ServerLimits limits) {
  ignore_broken_pipes();
  auto listening = open_listening_socket(endpoint);
  if (!listening) return listening.error();
  auto acceptor = std::make_shared<Acceptor>(runtime.first(), std::move(*listening), nullptr);
  const std::uint16_t port = acceptor->port();
  auto context = std::make_shared<ServerContext>(std::move(router), LocalAccess(port), limits);
  context->connection_closed = [acceptor = std::weak_ptr<Acceptor>(acceptor)] {
    if (auto alive = acceptor.lock()) alive->resume();
  };
  return std::unique_ptr<LocalServer>(new LocalServer(runtime, std::move(context), std::move(acceptor), port));
}

void LocalServer::serve(std::function<void(Error)> on_end) {
  // A connection that cannot be taken over by a loop (no memory, or the descriptors used up) is
  // closed, and the accept loop rests until a connection ends or a moment has passed.
  acceptor_->set_on_accept([&runtime = runtime_, context = context_, acceptor = std::weak_ptr<Acceptor>(acceptor_),
                            protocol = acceptor_->protocol()](UniqueFd fd) {
    try {
      asio::io_context& loop = runtime.next();
      asio::post(loop, [&loop, context, acceptor, protocol, fd = std::move(fd)]() mutable {
        try {
          if (start_session(loop, context, protocol, std::move(fd))) return;
        } catch (...) {
          // The descriptor has been closed with the socket that held it.
        }
        rest(acceptor);
      });
    } catch (...) {
      rest(acceptor);
    }
  });
  asio::post(runtime_.first(), [acceptor = acceptor_, on_end = std::move(on_end)]() mutable {
    acceptor->start(std::move(on_end));
  });
}

}  // namespace nesk::proxy
