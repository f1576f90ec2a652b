#include "proxy/local_server.h"

#include <boost/asio/post.hpp>

#include "proxy/http1_session.h"

namespace nesk::proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Result<std::unique_ptr<LocalServer>> LocalServer::bind(Runtime& runtime, const tcp::endpoint& endpoint,
                                                       Router router, ServerLimits limits) {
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
