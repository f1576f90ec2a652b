/*
 * Checks what build_app_context assembles from an asset store: the identity of the product and
 * package, the main window and its right to call host commands, the page bridge with its token,
 * the default icon and the command permissions. A separate test reads the desktop entry file for
 * its required lines. Each context is built from an empty TableAssetStore, so none of these
 * results depend on the UI assets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "config/app_context.h"
#include "config/host_bridge.h"
#include "config/identity.h"
#include "config/permissions.h"

namespace nesk::config {
namespace {

using platform::AppContext;
using platform::check_command;

TEST(AppContext, CarriesTheProductIdentity) {
  const TableAssetStore assets;
  const AppContext c = build_app_context(assets);
  EXPECT_EQ(c.product.name, "Nesk Rovov");
  EXPECT_EQ(c.product.version, "0.1.0");
  // NESK_PROJECT_VERSION is set by the build, so the literal above has to change together with it.
  EXPECT_EQ(c.product.version, NESK_PROJECT_VERSION);  // the build's own version
  EXPECT_EQ(c.product.semver, (platform::SemVer{0, 1, 0, {}, {}}));
  EXPECT_EQ(c.product.identifier, "com.nesk.rovov");
  EXPECT_EQ(c.package.name, "Nesk Rovov");
  EXPECT_EQ(c.package.version, "0.1.0");
  EXPECT_EQ(c.package.package_name, "nesk-vault-client");
  EXPECT_EQ(c.package.description, "Nesk Rovov desktop client");
  EXPECT_EQ(c.package.authors, "");
  // The context sets no content security policy.
  EXPECT_FALSE(c.content_security_policy);
  EXPECT_EQ(c.local_scheme, kAppScheme);
  // The store given is empty, so the context's asset lookup misses.
  EXPECT_FALSE(c.assets("/index.html")) << "the lookup reads the store it was given";
  // The framework carries the session across a relaunch in a variable the app names.
  EXPECT_EQ(c.relaunch_cookies_variable, "NESK_RELAUNCH_SESSION_COOKIES");
}

TEST(AppContext, DefinesTheMainWindow) {
  const AppContext c = build_app_context(TableAssetStore());
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.url, "http://127.0.0.1:1420/");
  EXPECT_EQ(c.window.title, "Nesk Rovov");
  EXPECT_EQ(c.window.width, 1400.0);
  EXPECT_EQ(c.window.height, 900.0);
  EXPECT_EQ(c.window.min_width, 900.0);
  EXPECT_EQ(c.window.min_height, 600.0);
  // The start page itself may call every host command.
  EXPECT_TRUE(check_command(c.permissions, c.window.label, c.window.url, "get_server_url"));
}

TEST(AppContext, GivesPagesTheBridgeWithAFreshToken) {
  const TableAssetStore assets;
  const AppContext a = build_app_context(assets);
  const AppContext b = build_app_context(assets);
  EXPECT_TRUE(a.bridge.enabled);
  EXPECT_EQ(a.bridge.handler, "neskHost");
  // The token is 64 characters long. Two builds from the same store get different tokens, so each
  // context makes its own.
  EXPECT_EQ(a.bridge.token.size(), 64u);
  EXPECT_NE(a.bridge.token, b.bridge.token);
  ASSERT_EQ(a.page_scripts.size(), 1u);
  // The one page script is the bridge script built around this context's own token.
  EXPECT_EQ(a.page_scripts[0], bridge_script(a.bridge.token));
}

TEST(AppContext, HasTheDefaultIconAndPermissions) {
  const AppContext c = build_app_context(TableAssetStore());
  ASSERT_FALSE(c.default_icon.empty());
  // The last default icon is the 256 size.
  EXPECT_EQ(c.default_icon.back().size, 256u);
  // The permission table lists six commands.
  EXPECT_EQ(c.permissions.commands.size(), 6u);
}

TEST(DesktopEntry, NamesTheProductAndItsIcon) {
  // NESK_DESKTOP_FILE is given by the build. Each wanted line must appear whole, and the file must
  // start with the section header.
  std::ifstream in(NESK_DESKTOP_FILE);
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_EQ(lines.front(), "[Desktop Entry]");
  EXPECT_TRUE(has("Name=" + std::string(kProductName)));
  EXPECT_TRUE(has("Icon=" + std::string(kIdentifier)));
  EXPECT_TRUE(has("StartupWMClass=" + std::string(kIdentifier)));
  EXPECT_TRUE(has("Type=Application"));
}

}  // namespace
}  // namespace nesk::config
