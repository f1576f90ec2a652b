#pragma once
// Shared set-up of the forwarder's tests: short limits, and one forwarded exchange run to its end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "forward_fake_exchange.h"
#include "forward_scripted_upstream.h"
#include "proxy/forward/proxy_request.h"

namespace nesk::proxy::testing {

// Limits for tests that do not test them: long enough for a 10 MiB upload on a machine busy with
// other tests. Tests of the deadlines set their own.
inline forward::ClientOptions test_options() {
  forward::ClientOptions options;
  options.head_timeout = std::chrono::seconds(30);
  options.idle_timeout = std::chrono::seconds(30);
  options.threads = 1;  // one connection pool, so a test can count connections
  return options;
}

inline std::shared_ptr<const ProxyState> make_state(std::string upstream,
                                                    forward::ClientOptions options = test_options()) {
  auto state = make_proxy_state(std::move(upstream), options);
  if (!state) ADD_FAILURE() << state.message();
  return std::move(*state);
}

// Starts forwarding `request` with `body`; the exchange records the answer.
inline std::shared_ptr<FakeExchange> start(const std::shared_ptr<const ProxyState>& state,
                                           IncomingRequest request,
                                           Result<std::string> body = std::string(),
                                           bool hold_ready = false) {
  auto exchange = std::make_shared<FakeExchange>(std::move(request), std::move(body));
  exchange->hold_ready(hold_ready);
  proxy_request(state, exchange);
  return exchange;
}

// Forwards `request` and waits until its answer has ended.
inline std::shared_ptr<FakeExchange> forward(const std::shared_ptr<const ProxyState>& state,
                                             IncomingRequest request,
                                             Result<std::string> body = std::string()) {
  auto exchange = start(state, std::move(request), std::move(body));
  // Generous: a 10 MiB upload on a machine busy with other tests can take seconds.
  EXPECT_TRUE(exchange->wait_end(std::chrono::seconds(40))) << "the answer did not end";
  return exchange;
}

// Names `proxy` as the proxy for http URLs in the environment while it lives (the tests otherwise run
// with none): the client built meanwhile sends plain-http requests through libcurl, which reads the
// environment for each request.
class ProxyInEnvironment {
 public:
  explicit ProxyInEnvironment(const std::string& proxy) {
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("no_proxy", "", 1);
    ::setenv("NO_PROXY", "", 1);
  }
  ~ProxyInEnvironment() {
    ::unsetenv("http_proxy");
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
  }
  ProxyInEnvironment(const ProxyInEnvironment&) = delete;
  ProxyInEnvironment& operator=(const ProxyInEnvironment&) = delete;
};

inline IncomingRequest get(std::string target, HeaderList fields = {}) {
  return IncomingRequest{"GET", std::move(target), std::move(fields)};
}

}  // namespace nesk::proxy::testing
