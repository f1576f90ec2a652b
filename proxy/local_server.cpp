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

}  // namespace

Result<std::unique_ptr<LocalServer>> LocalServer::bind(Runtime& runtime, const tcp::endpoint& endpoint,
                                                       Router router, ServerLimits limits) {
  ignore_broken_pipes();
  auto listening = open_listening_socket(endpoint);
  if (!listening) return listening.error();
  auto acceptor = std::make_shared<Acceptor>(runtime.first(), std::move(*listening), nullptr);
  const std::uint16_t port = acceptor->port();
  auto context = std::make_shared<ServerContext>(std::move(router), LocalAccess(port), limits);
  return std::unique_ptr<LocalServer>(new LocalServer(runtime, std::move(context), std::move(acceptor), port));
}

void LocalServer::serve(std::function<void(Error)> on_end) {
  acceptor_->set_on_accept([&runtime = runtime_, context = context_, protocol = acceptor_->protocol()](UniqueFd fd) {
    asio::io_context& loop = runtime.next();
    asio::post(loop, [&loop, context, protocol, fd = std::move(fd)]() mutable {
      boost::system::error_code ec;
      tcp::socket socket(loop);
      socket.assign(protocol, fd.get(), ec);
      if (ec) return;
      fd.release();
      std::make_shared<Http1Session>(std::move(socket), context)->start();
    });
  });
  asio::post(runtime_.first(), [acceptor = acceptor_, on_end = std::move(on_end)]() mutable {
    acceptor->start(std::move(on_end));
  });
}

}  // namespace nesk::proxy
