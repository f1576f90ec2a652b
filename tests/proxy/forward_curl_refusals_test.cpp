// What libcurl refuses fails the request it belongs to, rather than send something else than was
// meant: an option it does not take (the rule that only http and https are fetched among them), a
// header list it has no memory for, a paused answer it cannot resume; and a client whose multi
// handle does not take its settings is not built at all.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include "curl_refusals.h"
#include "forward_support.h"

namespace nesk::proxy::testing {
namespace {

// Requests on libcurl's road: the upstream plays a proxy named in the environment.
class ForwardCurlRefusals : public ::testing::Test {
 protected:
  void TearDown() override { curl_refusals::reset(); }

  // "/big" answers 1 MiB, anything else "ok".
  ScriptedUpstream upstream_{ScriptedUpstream::serve([](const ReceivedRequest& request) {
    if (request.target.ends_with("/big")) return answer(200, std::string(1 << 20, 'b'));
    return answer(200, "ok");
  })};
  ProxyInEnvironment proxy_{upstream_.url()};
  std::shared_ptr<const ProxyState> state_ = make_state("http://studio.invalid:4317");
};

TEST_F(ForwardCurlRefusals, AnOptionLibcurlDoesNotTakeFailsTheRequestBeforeAnythingIsSent) {
  curl_refusals::easy_option = CURLOPT_PROTOCOLS_STR;
  auto refused = forward(state_, get("/api/me", {{"Cookie", "session=s"}}));
  EXPECT_EQ(refused->status, 502);
  EXPECT_EQ(refused->body, "upstream: cannot set up the request: An unknown option was passed in to libcurl");
  EXPECT_TRUE(upstream_.requests().empty());

  curl_refusals::reset();
  EXPECT_EQ(forward(state_, get("/api/me"))->body, "ok");
}

TEST_F(ForwardCurlRefusals, AHeaderListWithoutMemoryFailsTheRequestBeforeAnythingIsSent) {
  curl_refusals::list_appends = true;
  auto refused = forward(state_, get("/api/me", {{"Cookie", "session=s"}, {"Authorization", "Bearer b"}}));
  EXPECT_EQ(refused->status, 502);
  EXPECT_EQ(refused->body, "upstream: cannot set up the request: Out of memory");
  EXPECT_TRUE(upstream_.requests().empty());
}

TEST_F(ForwardCurlRefusals, AnAnswerThatCannotBeResumedIsCutRatherThanLeftWaiting) {
  auto exchange = start(state_, get("/api/big"), std::string(), /*hold_ready=*/true);
  ASSERT_TRUE(exchange->wait_chunks(1));
  curl_refusals::pauses = true;
  // The page takes chunk after chunk; the answer pauses while it holds one and cannot go on.
  while (exchange->release_next_ready(5s)) {
  }
  ASSERT_TRUE(exchange->wait_end(1s)) << "the answer was left waiting";
  EXPECT_TRUE(exchange->aborted);
  EXPECT_LT(exchange->body.size(), 1u << 20);
}

TEST(ForwardCurlRefusalsOfTheMultiHandle, AClientWhoseSettingsAreRefusedIsNotBuilt) {
  curl_refusals::multi_option = CURLMOPT_MAXCONNECTS;
  auto state = make_proxy_state("http://127.0.0.1:9", test_options());
  curl_refusals::reset();
  ASSERT_FALSE(state);
  EXPECT_EQ(state.message(), "curl_multi_setopt: Unknown option");
}

}  // namespace
}  // namespace nesk::proxy::testing
