/*
 * Fills a platform::AppContext from this program's compiled-in constants and wraps the given asset
 * store in a lookup callback. The callback captures `assets` by reference, so the store must
 * outlive the returned context.
 */
#include "config/app_context.h"

#include "config/default_icon.h"
#include "config/host_bridge.h"
#include "config/identity.h"
#include "config/permissions.h"
#include "platform/app/bridge_protocol.h"

namespace nesk::config {

platform::AppContext build_app_context(const AssetStore& assets) {
  platform::AppContext context;
  // The version is a constant of this file, so it always parses.
  context.product = {kProductName, kVersion, platform::parse_semver(kVersion).value(), kIdentifier};
  context.package = {kProductName, kVersion, kPackageDescription, kPackageName, kPackageAuthors};
  context.window = {kMainWindowLabel, kStartUrl, kProductName, 1400, 900, 900, 600,
                    main_window_capability().remote_pages};
  // Each call makes a new bridge token, and the page script below is built from that same token,
  // so the injected script and the bridge agree.
  context.bridge = {true, platform::new_bridge_token(), kBridgeHandlerName};
  context.page_scripts.push_back(bridge_script(context.bridge.token));
  context.permissions = platform::resolve_permissions(main_window_capability());
  context.default_icon = default_icon_images();
  context.local_scheme = kAppScheme;
  context.assets = [&assets](std::string_view path) { return assets.lookup(path); };
  context.relaunch_cookies_variable = kRelaunchCookiesVariable;
  return context;
}

}  // namespace nesk::config
