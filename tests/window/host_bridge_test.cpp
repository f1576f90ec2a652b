/*
 * Tests of answer_bridge_message. It checks a page's bridge message against the app context's
 * token, the sending window's label and the page address, and only then hands the call to a
 * dispatcher. It turns the dispatcher's value, refusal, missing handler or exception into exactly
 * one JSON reply, either ok with a value or not ok with an error text. The fixture builds the
 * context from a default table store, records each call that reaches the dispatcher, and lets each
 * test swap the dispatcher. A last test checks the page patterns the bridge is offered to.
 */
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "config/host_bridge.h"
#include "platform/gtk/host_bridge.h"
#include "platform/gtk/navigation_policy.h"

namespace nesk::platform::gtk {
namespace {

using nlohmann::json;

class BridgeAnswers : public ::testing::Test {
 protected:
  std::string message(std::string_view command, const json& args = nullptr) const {
    // Signed with the context's own token, so the message passes the token check unless a test
    // builds its own.
    return json{{"token", context_.bridge.token}, {"cmd", command}, {"args", args}}.dump();
  }

  // The one reply to a message answered at once.
  json answer(const std::string& text, const std::string& url = "http://127.0.0.1:1420/?q=1#x",
              const std::string& label = "main") {
    std::vector<json> delivered;
    // Every message here is answered at once, so the deliver callback must have run exactly once
    // before the call returns; a null json is returned when nothing came.
    answer_bridge_message(
        context_, label, url, text,
        [this](const CommandCall& call, CommandReply reply) {
          // Records name and dumped args; a message whose args are null reaches the dispatcher
          // with {} as its args, as the first test shows.
          calls_.push_back(call.name + " " + call.args.dump());
          return dispatch_(call, std::move(reply));
        },
        [&](std::string reply) { delivered.push_back(json::parse(reply)); });
    EXPECT_EQ(delivered.size(), 1u) << text;
    return delivered.empty() ? json() : delivered.front();
  }

  // A dispatcher that answers every call at once with `answer`.
  static BridgeDispatch answering(std::optional<CommandAnswer> answer) {
    return [answer](const CommandCall&, CommandReply reply) {
      // Returning false means the dispatcher does not handle the name, which the bridge answers
      // with "command `name` not found".
      if (!answer) return false;
      reply(*answer);
      return true;
    };
  }

  config::TableAssetStore store_;
  AppContext context_ = config::build_app_context(store_);
  std::vector<std::string> calls_;
  // By default every admitted call is answered with {"answer":42}.
  BridgeDispatch dispatch_ = answering(json{{"answer", 42}});
};

TEST_F(BridgeAnswers, AnAdmittedCallReachesTheDispatcherAndItsValueTheReply) {
  EXPECT_EQ(answer(message("get_server_url")), (json{{"ok", true}, {"value", {{"answer", 42}}}}));
  EXPECT_EQ(answer(message("open_file", {{"path", "/share/Art/x"}}), "http://localhost:1420/help.html"),
            (json{{"ok", true}, {"value", {{"answer", 42}}}}));
  EXPECT_EQ(calls_, (std::vector<std::string>{"get_server_url {}", "open_file {\"path\":\"/share/Art/x\"}"}));
}

// The same ACL text comes back for an unknown name, another port, a look-alike host, an empty
// address, a label other than "main", a wrong token and a missing one.
TEST_F(BridgeAnswers, RefusedCallsNeverReachTheDispatcher) {
  const struct {
    std::string text;
    std::string url;
    std::string label;
    std::string error;
  } cases[] = {
      {message("no_such_command"), "http://127.0.0.1:1420/", "main", "Command no_such_command not allowed by ACL"},
      {message("get_server_url"), "http://127.0.0.1:1421/", "main", "Command get_server_url not allowed by ACL"},
      {message("get_server_url"), "http://127.0.0.1.evil.test:1420/", "main", "Command get_server_url not allowed by ACL"},
      {message("get_server_url"), "", "main", "Command get_server_url not allowed by ACL"},
      {message("get_server_url"), "http://127.0.0.1:1420/", "other", "Command get_server_url not allowed by ACL"},
      {json{{"token", std::string(64, '0')}, {"cmd", "get_server_url"}}.dump(), "http://127.0.0.1:1420/", "main",
       "Command get_server_url not allowed by ACL"},
      {json{{"cmd", "get_server_url"}}.dump(), "http://127.0.0.1:1420/", "main",
       "Command get_server_url not allowed by ACL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(c.text, c.url, c.label), (json{{"ok", false}, {"error", c.error}})) << c.text << " " << c.url;
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(BridgeAnswers, RefusalsAndUnhandledNamesComeBackAsText) {
  dispatch_ = answering(make_error("Server URL cannot be empty."));
  EXPECT_EQ(answer(message("set_server_url", {{"url", " "}})),
            (json{{"ok", false}, {"error", "Server URL cannot be empty."}}));
  dispatch_ = answering(std::nullopt);
  EXPECT_EQ(answer(message("get_server_url")), (json{{"ok", false}, {"error", "command `get_server_url` not found"}}));
}

// A thrown exception becomes an error naming the command and the exception's text; the next call
// is answered normally, and a null value is still a success.
TEST_F(BridgeAnswers, ACommandThatThrowsFailsThatCallOnly) {
  dispatch_ = [](const CommandCall& call, CommandReply) -> bool {
    if (call.name == "get_server_url") throw std::bad_alloc();
    throw std::runtime_error("disk on fire");
  };
  EXPECT_EQ(answer(message("get_server_url")),
            (json{{"ok", false}, {"error", "command `get_server_url` failed: std::bad_alloc"}}));
  EXPECT_EQ(answer(message("clear_server_url")),
            (json{{"ok", false}, {"error", "command `clear_server_url` failed: disk on fire"}}));
  dispatch_ = answering(json(nullptr));
  EXPECT_EQ(answer(message("clear_server_url")), (json{{"ok", true}, {"value", nullptr}}));
}

TEST_F(BridgeAnswers, ALaterAnswerIsDeliveredOnceWhenItComes) {
  // The dispatcher keeps the reply callback to call later, as an answer that arrives after the
  // message has returned.
  CommandReply held;
  dispatch_ = [&](const CommandCall&, CommandReply reply) {
    held = std::move(reply);
    return true;
  };
  std::vector<json> delivered;
  answer_bridge_message(
      context_, "main", "http://127.0.0.1:1420/", message("open_file", {{"path", "/share/Art/x"}}),
      [&](const CommandCall& call, CommandReply reply) { return dispatch_(call, std::move(reply)); },
      [&](std::string reply) { delivered.push_back(json::parse(reply)); });
  EXPECT_TRUE(delivered.empty());
  ASSERT_TRUE(held);
  held(json(nullptr));
  // A second answer through the same callback is dropped; only the first one is delivered.
  held(make_error("a second answer"));
  EXPECT_EQ(delivered, (std::vector<json>{{{"ok", true}, {"value", nullptr}}}));
}


// Origins become patterns without their ports, and the app scheme matches any host and any path.
TEST(BridgePages, TheWindowsOwnOriginsAndTheAppScheme) {
  constexpr RemoteOrigin kOrigins[] = {{"http", "127.0.0.1", 1420}, {"http", "localhost", 1420}};
  EXPECT_EQ(bridge_page_patterns(WindowPages{kOrigins, "nesk"}),
            (std::vector<std::string>{"http://127.0.0.1/*", "http://localhost/*", "nesk://*/*"}));
}

}  // namespace
}  // namespace nesk::platform::gtk
