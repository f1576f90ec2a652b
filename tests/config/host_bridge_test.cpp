// The host side of the bridge: the page script's text, and messages admitted or refused.

#include <gtest/gtest.h>

#include "config/host_bridge.h"
#include "config/permissions.h"
#include "platform/app/bridge_protocol.h"

namespace nesk::config {
namespace {

using nlohmann::json;
using platform::admit_bridge_message;
using platform::bridge_reply_error;
using platform::bridge_reply_value;
using platform::BridgeCall;
using platform::new_bridge_token;
using platform::PermissionTable;
using platform::resolve_permissions;

class HostBridgeTest : public ::testing::Test {
 protected:
  Result<BridgeCall> admit(const std::string& message, std::string_view label = "main",
                           std::string_view url = "http://127.0.0.1:1420/?q=x") const {
    return admit_bridge_message(message, token_, table_, label, url);
  }
  std::string message(const json& args, const std::string& cmd = "open_file") const {
    return json{{"token", token_}, {"cmd", cmd}, {"args", args}}.dump();
  }

  const std::string token_ = new_bridge_token();
  const PermissionTable table_ = resolve_permissions(main_window_capability());
};

TEST(BridgeToken, IsSixtyFourHexDigitsAndFreshEachTime) {
  const std::string a = new_bridge_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, new_bridge_token());
}

TEST(BridgeScript, CarriesTheTokenOnceAndTheHandlerName) {
  const std::string token(64, 'c');
  const std::string script = bridge_script(token);
  const auto at = script.find(token);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(script.find(token, at + 1), std::string::npos);
  EXPECT_NE(script.find("['neskHost']"), std::string::npos);
  EXPECT_NE(script.find("'__NESK__'"), std::string::npos);
  EXPECT_EQ(script.find("@NESK_"), std::string::npos);
}

TEST_F(HostBridgeTest, AdmitsAWellFormedCallFromTheMainPage) {
  auto call = admit(message({{"path", "/share/Art/a.psd"}}));
  ASSERT_TRUE(call) << call.message();
  EXPECT_EQ(call->command, "open_file");
  EXPECT_EQ(call->args, (json{{"path", "/share/Art/a.psd"}}));
}

TEST_F(HostBridgeTest, MissingOrNullArgumentsAreAnEmptyObject) {
  auto with_null = admit(message(nullptr, "get_server_url"));
  ASSERT_TRUE(with_null) << with_null.message();
  EXPECT_EQ(with_null->args, json::object());
  auto without = admit(json{{"token", token_}, {"cmd", "relaunch_app"}}.dump());
  ASSERT_TRUE(without) << without.message();
  EXPECT_EQ(without->args, json::object());
}

TEST_F(HostBridgeTest, AWrongTokenGetsTheAclRefusal) {
  std::string near = token_;
  near.back() = near.back() == '0' ? '1' : '0';
  const json tokens[] = {near, "", token_ + "0", token_.substr(1), 42, nullptr, json::array()};
  for (const json& token : tokens) {
    SCOPED_TRACE(token.dump());
    auto call = admit(json{{"token", token}, {"cmd", "open_file"}, {"args", json::object()}}.dump());
    ASSERT_FALSE(call);
    EXPECT_EQ(call.message(), "Command open_file not allowed by ACL");
  }
  auto no_token = admit(json{{"cmd", "get_server_url"}}.dump());
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.message(), "Command get_server_url not allowed by ACL");
}

TEST_F(HostBridgeTest, ThePermissionTableStillDecides) {
  struct Case {
    std::string cmd, label, url;
  };
  const Case cases[] = {
      {"nope", "main", "http://127.0.0.1:1420/"},
      {"open_file", "other", "http://127.0.0.1:1420/"},
      {"open_file", "main", "http://127.0.0.1:1421/"},
      {"open_file", "main", "http://127.0.0.1:1420@evil.test/"},
  };
  for (const Case& c : cases) {
    auto call = admit(message(json::object(), c.cmd), c.label, c.url);
    ASSERT_FALSE(call) << c.url;
    EXPECT_EQ(call.message(), "Command " + c.cmd + " not allowed by ACL");
  }
}

TEST_F(HostBridgeTest, RefusesMalformedMessages) {
  for (const std::string& text :
       {std::string("not json"), std::string(""), std::string("[]"), std::string("\"open_file\""),
        json{{"token", token_}}.dump(), json{{"token", token_}, {"cmd", 5}}.dump(),
        json{{"token", token_}, {"cmd", nullptr}}.dump(), std::string("{\"cmd\":\"open_file\"")}) {
    auto call = admit(text);
    ASSERT_FALSE(call) << text;
    EXPECT_EQ(call.message(), "invalid host bridge message") << text;
  }
}

TEST_F(HostBridgeTest, ArgumentsThatAreNotAnObjectReachTheCommandAsSent) {
  for (const char* cmd : {"get_server_url", "open_file"}) {
    for (const json& args : {json::array({1}), json("path"), json(3), json(true)}) {
      auto call = admit(message(args, cmd));
      ASSERT_TRUE(call) << cmd << " " << args.dump() << ": " << call.message();
      EXPECT_EQ(call->command, cmd);
      EXPECT_EQ(call->args, args);
    }
  }
}

TEST(BridgeReply, CarriesTheValueOrThePlainErrorText) {
  EXPECT_EQ(json::parse(bridge_reply_value({{"effective", "http://x"}})),
            (json{{"ok", true}, {"value", {{"effective", "http://x"}}}}));
  EXPECT_EQ(json::parse(bridge_reply_value(nullptr)), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(json::parse(bridge_reply_error("no such file")),
            (json{{"ok", false}, {"error", "no such file"}}));
  // Text from the file system need not be UTF-8; the reply is still valid JSON.
  const json odd = json::parse(bridge_reply_error("bad \xff name"));
  EXPECT_EQ(odd["ok"], false);
  EXPECT_TRUE(odd["error"].is_string());
}

}  // namespace
}  // namespace nesk::config
