// A request whose connection fails before its answer goes out again only when that cannot make it
// act twice: its method may be repeated, or nothing of it reached the upstream. On both roads: plain
// http, and libcurl (here through a proxy named in the environment, which the upstream plays).

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "forward_support.h"

namespace nesk::proxy::testing {
namespace {

// The road a test's requests take.
struct Road {
  std::string name;
  bool via_proxy;
};

const Road kRoads[] = {{"plain http", false}, {"libcurl", true}};

// The forwarder for `road` to `upstream`: directly, or with `upstream` as the proxy, which `proxy`
// then names in the environment.
std::shared_ptr<const ProxyState> state_for(const Road& road, const ScriptedUpstream& upstream,
                                            std::optional<ProxyInEnvironment>& proxy) {
  if (!road.via_proxy) return make_state(upstream.url());
  proxy.emplace(upstream.url());
  return make_state("http://studio.invalid:4317");
}

// Answers requests on each connection; a request for a path with "/close" is read, then the
// connection closes without an answer, as an upstream that fails halfway through its work does.
void answer_until_close(UpstreamConnection& connection) {
  while (auto request = connection.read_request()) {
    if (request->target.find("/close") != std::string::npos) return connection.close();
    connection.send(answer(200, "ok"));
  }
}

std::size_t received(const ScriptedUpstream& upstream, const std::string& method, std::string_view path) {
  std::size_t count = 0;
  for (const auto& request : upstream.requests()) {
    if (request.method == method && request.target.ends_with(path)) ++count;
  }
  return count;
}

TEST(ForwardResend, ARequestThatMayActTwiceIsNeverSentAgain) {
  for (const auto& road : kRoads) {
    ScriptedUpstream upstream(answer_until_close);
    std::optional<ProxyInEnvironment> proxy;
    auto state = state_for(road, upstream, proxy);
    const std::pair<std::string, bool> methods[] = {{"POST", false}, {"PATCH", false}, {"GET", true},
                                                    {"PUT", true},    {"DELETE", true}, {"OPTIONS", true}};
    for (const auto& [method, may_repeat] : methods) {
      SCOPED_TRACE(road.name + ", " + method);
      // A connection to reuse, then a request that the upstream reads and leaves unanswered.
      ASSERT_EQ(forward(state, get("/api/ok"))->status, 200);
      const std::string path = "/api/close/" + method;
      const bool has_body = !may_repeat;
      auto exchange = forward(state, {method, path, {{"Content-Type", "application/json"}}},
                              has_body ? std::string("{\"invite\":\"ana\"}") : std::string());
      EXPECT_EQ(exchange->status, 502);
      EXPECT_TRUE(exchange->body.starts_with("upstream: ")) << exchange->body;
      if (may_repeat) {
        EXPECT_GE(received(upstream, method, path), 2u) << "a request that may be repeated goes out again";
      } else {
        EXPECT_EQ(received(upstream, method, path), 1u) << "one press acts once upstream";
      }
    }
  }
}

TEST(ForwardResend, ARequestGoesOutOnANewConnectionWhenThePooledOneIsAlreadyClosed) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.name);
    // Each connection serves one request and closes: the next request finds its connection closed
    // before anything of it is written.
    ScriptedUpstream upstream([](UpstreamConnection& connection) {
      if (connection.read_request()) connection.send(answer(200, "ok"));
    });
    std::optional<ProxyInEnvironment> proxy;
    auto state = state_for(road, upstream, proxy);
    ASSERT_EQ(forward(state, get("/api/first"))->status, 200);
    std::this_thread::sleep_for(20ms);
    auto exchange = forward(state, {"POST", "/api/exports/create", {}}, std::string("{\"ids\":[1]}"));
    EXPECT_EQ(exchange->status, 200) << exchange->body;
    EXPECT_EQ(received(upstream, "POST", "/api/exports/create"), 1u);
  }
}

}  // namespace
}  // namespace nesk::proxy::testing
