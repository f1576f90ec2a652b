// The permission check over page URLs, window labels and command names.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/app/page_origin.h"
#include "config/permissions.h"

namespace nesk::config {
namespace {

using platform::acl_refusal;
using platform::check_command;
using platform::Grant;
using platform::Permission;
using platform::PermissionTable;
using platform::resolve_permissions;

struct PageCase {
  const char* url;
  bool admitted;
};

const PageCase kPages[] = {
    // The local server, any path, query or fragment.
    {"http://127.0.0.1:1420/", true},
    {"http://127.0.0.1:1420", true},
    {"http://127.0.0.1:1420/help.html", true},
    {"http://127.0.0.1:1420/?q=cat&tag=a&tag=b&sort=new", true},
    {"http://127.0.0.1:1420/?_reload=1718000000000", true},
    {"http://127.0.0.1:1420/#asset=42", true},
    {"http://127.0.0.1:1420/deep/path/page.html?x=1#frag", true},
    {"http://localhost:1420/", true},
    {"http://localhost:1420/help.html?x=%20#y", true},
    {"http://LOCALHOST:1420/x", true},
    {"http://LocalHost:1420/", true},
    {"HTTP://127.0.0.1:1420/", true},
    {"http://127.0.0.1:01420/", true},
    // A backslash ends the host in web URLs, so this page is the local server's.
    {"http://127.0.0.1:1420\\@evil.test/", true},
    // Pages of the app's own scheme.
    {"nesk://app/index.html", true},
    {"NESK://app/", true},
    {"nesk:///index.html", true},
    // Other ports and schemes.
    {"http://127.0.0.1:1421/", false},
    {"http://127.0.0.1:14200/", false},
    {"http://127.0.0.1:142/", false},
    {"http://127.0.0.1/", false},
    {"http://127.0.0.1:/", false},
    {"http://127.0.0.1:80/", false},
    {"http://127.0.0.1:65536/", false},
    {"http://127.0.0.1:-1420/", false},
    {"https://127.0.0.1:1420/", false},
    {"https://localhost:1420/", false},
    {"ws://127.0.0.1:1420/", false},
    {"file:///home/studio/index.html", false},
    {"file://127.0.0.1:1420/index.html", false},
    {"blob:http://127.0.0.1:1420/0b7b3e7a", false},
    {"data:text/html,<script>1</script>", false},
    {"javascript:alert(1)", false},
    {"about:blank", false},
    {"nesk-app://app/", false},
    // Look-alike hosts and user-information tricks.
    {"http://127.0.0.1.evil.test:1420/", false},
    {"http://localhost.evil.test:1420/", false},
    {"http://127.0.0.1:1420.evil.test/", false},
    {"http://127.0.0.1:1420@evil.test/", false},
    {"http://localhost:1420@evil.test:1420/", false},
    {"http://user:secret@127.0.0.1:1420/", false},
    {"http://@127.0.0.1:1420/", false},
    {"http://evil.test/http://127.0.0.1:1420/", false},
    {"http://evil.test/?next=http://127.0.0.1:1420/", false},
    {"http://127.0.0.2:1420/", false},
    {"http://0.0.0.0:1420/", false},
    {"http://[::1]:1420/", false},
    {"http://[::1/", false},
    {"http://art-nas.local:4317/", false},
    // Not URLs at all.
    {"", false},
    {"127.0.0.1:1420/", false},
    {"localhost:1420", false},
    {"//127.0.0.1:1420/", false},
    {" http://127.0.0.1:1420/", false},
    {"http://127.0.0.1:1420/\n", false},
    {"http://127.0.0.1:1420/a b", false},
};

const char* const kOtherCommands[] = {"nope", "", "OPEN_FILE", "open_file ", "open-file",
                                      "plugin:event|listen", "allow-open-file"};

TEST(Permissions, ResolvedTableHoldsOnlyTheSixHostCommands) {
  const PermissionTable table = resolve_permissions(main_window_capability());
  std::vector<std::string> names;
  for (const auto& [name, grants] : table.commands) {
    names.push_back(name);
    EXPECT_EQ(grants.size(), 3u) << name;  // local pages and the two local-server origins
    for (const Grant& g : grants) EXPECT_EQ(g.window, "main");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"clear_server_url", "get_server_url", "open_file",
                                             "relaunch_app", "reveal_file", "set_server_url"}));
  EXPECT_EQ(app_permissions().size(), 6u);
}

TEST(Permissions, CheckOverPagesLabelsAndCommands) {
  const PermissionTable table = resolve_permissions(main_window_capability());
  std::vector<std::string> commands;
  for (const Permission& p : app_permissions()) commands.emplace_back(p.command);
  commands.insert(commands.end(), std::begin(kOtherCommands), std::end(kOtherCommands));

  for (const PageCase& page : kPages) {
    for (const char* label : {"main", "other", "Main", "main2", ""}) {
      for (const std::string& command : commands) {
        SCOPED_TRACE(std::string(page.url) + " | window " + label + " | " + command);
        const bool host_command = std::any_of(
            app_permissions().begin(), app_permissions().end(),
            [&](const Permission& p) { return p.command == command; });
        const bool expected = page.admitted && std::string_view(label) == "main" && host_command;
        const Result<void> result = check_command(table, label, page.url, command);
        EXPECT_EQ(result.ok(), expected);
        if (!result) {
          EXPECT_EQ(result.message(), "Command " + command + " not allowed by ACL");
        }
      }
    }
  }
}

TEST(Permissions, RefusalText) {
  EXPECT_EQ(acl_refusal("get_server_url"), "Command get_server_url not allowed by ACL");
}

TEST(PageOrigin, ReadsSchemeHostPortAndCredentials) {
  const auto a = platform::parse_page_origin("HTTP://User:pw@LocalHost:1420/path?q#f");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scheme, "http");
  EXPECT_EQ(a->host, "localhost");
  EXPECT_EQ(a->port, 1420);
  EXPECT_TRUE(a->has_userinfo);

  const auto b = platform::parse_page_origin("http://[::1]:8080/");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->host, "[::1]");
  EXPECT_EQ(b->port, 8080);

  const auto c = platform::parse_page_origin("about:blank");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->scheme, "about");
  EXPECT_TRUE(c->host.empty());
  EXPECT_FALSE(c->port);

  EXPECT_FALSE(platform::parse_page_origin("http://host:99999/"));
  EXPECT_FALSE(platform::parse_page_origin("http://host:12ab/"));
  EXPECT_FALSE(platform::parse_page_origin("http://[::1]x:1/"));
  EXPECT_FALSE(platform::parse_page_origin("1http://host/"));
}

}  // namespace
}  // namespace nesk::config
