#pragma once
// A bound local server: the listener, the shared routing and limits, and the sessions it starts
// for each accepted connection on the runtime's loops.

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/result.h"
#include "proxy/listener.h"
#include "proxy/router.h"
#include "proxy/runtime.h"
#include "proxy/server_context.h"

namespace nesk::proxy {

class LocalServer {
 public:
  // Binds and listens on `endpoint` (port 0 picks a free port). Host and Origin are checked against
  // the port actually bound. Fails with the system's error text. From here on the process ignores
  // SIGPIPE, so a peer that goes away fails only the write to it.
  static Result<std::unique_ptr<LocalServer>> bind(Runtime& runtime,
                                                   const boost::asio::ip::tcp::endpoint& endpoint,
                                                   Router router, ServerLimits limits = {});

  std::uint16_t port() const { return port_; }

  // Accepts and serves connections; `on_end` runs only if serving ever stops, with its error.
  void serve(std::function<void(Error)> on_end = {});

  const BufferGauge& buffered() const { return context_->buffered; }
  BufferGauge& buffered() { return context_->buffered; }

 private:
  LocalServer(Runtime& runtime, std::shared_ptr<ServerContext> context, std::shared_ptr<Acceptor> acceptor,
              std::uint16_t port)
      : runtime_(runtime), context_(std::move(context)), acceptor_(std::move(acceptor)), port_(port) {}

  Runtime& runtime_;
  std::shared_ptr<ServerContext> context_;
  std::shared_ptr<Acceptor> acceptor_;
  std::uint16_t port_;
};

}  // namespace nesk::proxy
