#pragma once
// The local server on an ephemeral port of 127.0.0.1 with the real forwarder, for tests that drive
// it from outside as a page would.

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "forward_support.h"
#include "proxy/local_server.h"
#include "proxy/router.h"
#include "proxy/runtime.h"
#include "proxy/static_files.h"
#include "test_server.h"

namespace nesk::proxy::testing {

class ForwardingServer {
 public:
  explicit ForwardingServer(std::string upstream, forward::ClientOptions options = test_options())
      : state_(make_state(std::move(upstream), options)) {
    // Only this object owns the forwarder, so it can stop the client before the runtime: the client
    // thread lets go of its exchanges while their sessions' loops still run.
    Router router(StaticFiles(ui_.path()),
                  [weak = std::weak_ptr<const ProxyState>(state_)](std::shared_ptr<Exchange> exchange) {
                    if (auto state = weak.lock()) proxy_request(std::move(state), std::move(exchange));
                  });
    auto server = LocalServer::bind(runtime_, {boost::asio::ip::make_address("127.0.0.1"), 0}, std::move(router));
    if (!server) throw std::runtime_error(server.message());
    server_ = std::move(*server);
    server_->serve();
  }
  ~ForwardingServer() {
    server_.reset();
    state_.reset();
    runtime_.shutdown();
  }
  std::uint16_t port() const { return server_->port(); }
  std::string authority() const { return "127.0.0.1:" + std::to_string(port()); }

 private:
  test::TempDir ui_;
  Runtime runtime_{2};
  std::shared_ptr<const ProxyState> state_;
  std::unique_ptr<LocalServer> server_;
};

}  // namespace nesk::proxy::testing
