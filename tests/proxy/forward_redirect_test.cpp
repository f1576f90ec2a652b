// Redirects, followed by the client's own rules: which method and body go on, how many hops, which
// credentials stay behind, and which targets are refused.

#include <gtest/gtest.h>

#include "forward_support.h"

namespace nesk::proxy::testing {
namespace {

// "/hop/<n>/<code>" redirects n more times with `code`, then "/final" answers; "/to?<location>"
// redirects once to the location given in its query.
std::string redirecting(const ReceivedRequest& request) {
  const std::string& target = request.target;
  if (target.starts_with("/hop/")) {
    auto rest = target.substr(5);
    int left = std::stoi(rest.substr(0, rest.find('/')));
    auto code = rest.substr(rest.find('/') + 1);
    auto location = left == 1 ? std::string("/final") : "/hop/" + std::to_string(left - 1) + "/" + code;
    return answer(std::stoi(code), "moved", "Location: " + location + "\r\nSet-Cookie: lost=1\r\n");
  }
  if (target.starts_with("/to?")) {
    return answer(302, "", "Location: " + target.substr(4) + "\r\n");
  }
  return answer(200, "final:" + request.method, "Set-Cookie: kept=1\r\n");
}

TEST(ForwardRedirect, MethodAndBodyFollowTheRulesOfEachCode) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(redirecting));
  auto state = make_state(upstream.url());
  // A redirect that turns the request into a GET drops the body and its describing fields.
  struct Case {
    int code;
    std::string method, final_method;
    bool content_kept;
  } cases[] = {
      {301, "GET", "GET", true},     {301, "POST", "GET", false},  {301, "PUT", "PUT", true},
      {301, "HEAD", "HEAD", true},   {302, "GET", "GET", true},    {302, "POST", "GET", false},
      {302, "PUT", "PUT", true},     {302, "HEAD", "HEAD", true},  {303, "GET", "GET", false},
      {303, "POST", "GET", false},   {303, "PUT", "GET", false},   {303, "DELETE", "GET", false},
      {303, "HEAD", "HEAD", true},   {307, "GET", "GET", true},    {307, "POST", "POST", true},
      {307, "PUT", "PUT", true},     {307, "HEAD", "HEAD", true},  {308, "POST", "POST", true},
      {308, "PATCH", "PATCH", true}, {308, "HEAD", "HEAD", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.method);
    const bool has_body = c.method != "GET" && c.method != "HEAD";
    HeaderList fields = {{"Content-Type", "application/json"}, {"X-Kept", "1"}};
    if (has_body) fields.emplace_back("Content-Length", "7");
    auto exchange = forward(state, {c.method, "/hop/1/" + std::to_string(c.code), fields},
                            has_body ? std::string("{\"a\":1}") : std::string());
    EXPECT_EQ(exchange->status, 200);
    EXPECT_EQ(exchange->header("Set-Cookie"), "kept=1");  // only the final answer's fields
    EXPECT_EQ(exchange->body, c.method == "HEAD" ? "" : "final:" + c.final_method);

    auto final_request = upstream.requests().back();
    EXPECT_EQ(final_request.target, "/final");
    EXPECT_EQ(final_request.method, c.final_method);
    EXPECT_EQ(final_request.values("X-Kept"), std::vector<std::string>{"1"});
    EXPECT_FALSE(final_request.has("Cookie"));  // the redirect's Set-Cookie is kept nowhere
    EXPECT_EQ(final_request.has("Content-Type"), c.content_kept);
    if (has_body && c.content_kept) {
      EXPECT_EQ(final_request.body, "{\"a\":1}");
      EXPECT_EQ(final_request.values("Content-Length"), std::vector<std::string>{"7"});
    } else {
      EXPECT_EQ(final_request.body, "");
      EXPECT_FALSE(final_request.has("Content-Length"));
    }
  }
  // Redirect answers are read to their end, so one connection carries the whole matrix.
  EXPECT_EQ(upstream.connections(), 1);
}

TEST(ForwardRedirect, TenHopsAreFollowedAndTheEleventhFails) {
  ScriptedUpstream upstream(ScriptedUpstream::serve(redirecting));
  auto state = make_state(upstream.url());
  auto ten = forward(state, get("/hop/10/302"));
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "final:GET");
  EXPECT_EQ(upstream.requests().size(), 11u);

  auto eleven = forward(state, get("/hop/11/307"));
  EXPECT_EQ(eleven->status, 502);
  EXPECT_EQ(eleven->body, "upstream: too many redirects (more than 10)");
  EXPECT_EQ(upstream.requests().size(), 22u);
}

TEST(ForwardRedirect, RelativeLocationsResolveAgainstTheCurrentUrl) {
  const std::pair<std::string, std::string> cases[] = {
      {"final", "/base/r/final"},
      {"../final?x=1", "/base/final?x=1"},
      {"/final#fragment", "/final"},
      {"?q=%41 b", "/base/r/3?q=%41%20b"},
  };
  ScriptedUpstream upstream(ScriptedUpstream::serve([&](const ReceivedRequest& request) {
    if (request.target.size() == 9 && request.target.starts_with("/base/r/")) {
      return answer(302, "", "Location: " + cases[request.target[8] - '0'].first + "\r\n");
    }
    return answer(200, "final");
  }));
  auto state = make_state(upstream.url() + "/base/");
  for (int i = 0; i < 4; ++i) {
    auto exchange = forward(state, get("/r/" + std::to_string(i)));
    EXPECT_EQ(exchange->status, 200) << cases[i].first;
    EXPECT_EQ(upstream.requests().back().target, cases[i].second) << cases[i].first;
  }
}

TEST(ForwardRedirect, AnotherHostDoesNotReceiveTheCredentials) {
  ScriptedUpstream other(ScriptedUpstream::serve(redirecting));
  ScriptedUpstream upstream(ScriptedUpstream::serve(redirecting));
  auto state = make_state("http://user:secret@127.0.0.1:" + std::to_string(upstream.port()));
  const HeaderList page = {{"Cookie", "session=s"}, {"Authorization", "Bearer b"}, {"X-Other", "o"}};

  // Same origin: every field stays.
  forward(state, get("/to?/final", page));
  auto same = upstream.requests().back();
  EXPECT_EQ(same.values("Cookie"), std::vector<std::string>{"session=s"});
  EXPECT_EQ(same.values("Authorization"), std::vector<std::string>{"Bearer b"});

  // Another port is another origin: credentials stay behind, other fields go on.
  auto exchange = forward(state, get("/to?" + other.url() + "/final", page));
  EXPECT_EQ(exchange->status, 200);
  ASSERT_EQ(other.requests().size(), 1u);
  auto moved = other.requests()[0];
  EXPECT_FALSE(moved.has("Cookie"));
  EXPECT_FALSE(moved.has("Authorization"));
  EXPECT_EQ(moved.values("X-Other"), std::vector<std::string>{"o"});

  // Basic authorization taken from the upstream URL stays behind too.
  forward(state, get("/to?" + other.url() + "/final"));
  EXPECT_FALSE(other.requests().back().has("Authorization"));
  EXPECT_EQ(upstream.requests().back().values("Authorization"),
            std::vector<std::string>{"Basic dXNlcjpzZWNyZXQ="});
}

TEST(ForwardRedirect, OnlyHttpTargetsAreFollowedAndOtherAnswersPassThrough) {
  ScriptedUpstream upstream(ScriptedUpstream::serve([](const ReceivedRequest& request) {
    if (request.target == "/file") return answer(302, "", "Location: file:///etc/passwd\r\n");
    if (request.target == "/ftp") return answer(301, "", "Location: ftp://127.0.0.1/x\r\n");
    if (request.target == "/none") return answer(302, "no location");
    if (request.target == "/bad") return answer(307, "bad location", "Location: http://\r\n");
    if (request.target == "/300") return answer(300, "choices", "Location: /final\r\n");
    return answer(304, "", "ETag: \"v\"\r\n");
  }));
  auto state = make_state(upstream.url());
  auto file = forward(state, get("/file"));
  EXPECT_EQ(file->status, 502);
  EXPECT_EQ(file->body, "upstream: redirect refused: URL scheme is not allowed: file");
  EXPECT_EQ(forward(state, get("/ftp"))->body, "upstream: redirect refused: URL scheme is not allowed: ftp");

  // A redirect status without a usable Location, and other 3xx answers, reach the page as they are.
  auto none = forward(state, get("/none"));
  EXPECT_EQ(none->status, 302);
  EXPECT_EQ(none->body, "no location");
  auto bad = forward(state, get("/bad"));
  EXPECT_EQ(bad->status, 307);
  EXPECT_EQ(bad->header("Location"), "http://");
  EXPECT_EQ(forward(state, get("/300"))->status, 300);
  EXPECT_EQ(forward(state, get("/304"))->status, 304);
  EXPECT_EQ(upstream.requests().size(), 6u);
}

// "/login" is the studio server's own sign-in page: its answers reach the page as the studio sent
// them, redirects with their cookies included, and a Location on the studio's own origin leads the
// browser back to the local server.
TEST(ForwardSignIn, TheSignInPageRedirectsThePageItselfBackToTheLocalServer) {
  std::string origin;
  ScriptedUpstream upstream(ScriptedUpstream::serve([&](const ReceivedRequest& request) {
    if (!request.target.ends_with("login")) return answer(200, "followed");
    return answer(302, "", "Location: " + origin + request.values("X-Back").at(0) +
                               "\r\nSet-Cookie: rovov_session=s1; Path=/; HttpOnly\r\n");
  }));
  origin = upstream.url();
  auto state = make_state(upstream.url() + "/base/");
  const std::pair<std::string, std::string> cases[] = {
      {"/base/?q=forest", "/?q=forest"},
      {"/base", "/"},
      {"/base/assets/7?tab=files#top", "/assets/7?tab=files#top"},
      {"/base//evil.example/x", "/.//evil.example/x"},
      {"/basement", "<upstream>/basement"},
  };
  for (const auto& [back, expected] : cases) {
    SCOPED_TRACE(back);
    const auto before = upstream.requests().size();
    auto exchange = forward(state, {"POST", "/login", {{"X-Back", back}}}, std::string("name=ana&returnTo=%2F"));
    EXPECT_EQ(exchange->status, 302);
    EXPECT_EQ(exchange->header("Set-Cookie"), "rovov_session=s1; Path=/; HttpOnly");
    EXPECT_EQ(exchange->header("Location"), expected.starts_with("<upstream>") ? origin + expected.substr(10) : expected);
    EXPECT_EQ(upstream.requests().size(), before + 1) << "the redirect was followed";
    EXPECT_EQ(upstream.requests().back().target, "/base/login");
  }
  // Only the sign-in page: the same answer to an "/api/" request is followed as always.
  auto api = forward(state, get("/api/login", {{"X-Back", "/base/?q=forest"}}));
  EXPECT_EQ(api->body, "followed");
  EXPECT_EQ(upstream.requests().back().target, "/base/?q=forest");
}

TEST(ForwardSignIn, TheSignInPageIsNotFollowedOnLibcurlsRoadEither) {
  ScriptedUpstream proxy(ScriptedUpstream::serve([](const ReceivedRequest&) {
    return answer(302, "", "Location: http://studio.invalid:4317/?q=forest\r\nSet-Cookie: rovov_session=s1\r\n");
  }));
  const ProxyInEnvironment in_environment(proxy.url());
  auto state = make_state("http://studio.invalid:4317");
  auto exchange = forward(state, get("/login?returnTo=%2F%3Fq%3Dforest"));
  EXPECT_EQ(exchange->status, 302);
  EXPECT_EQ(exchange->header("Location"), "/?q=forest");
  EXPECT_EQ(exchange->header("Set-Cookie"), "rovov_session=s1");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://studio.invalid:4317/login?returnTo=%2F%3Fq%3Dforest");
}

}  // namespace
}  // namespace nesk::proxy::testing
