#pragma once
// The app context: the record an application hands the framework when it is built, read-only from
// then on. The window layer creates the window from it, gives its pages the host bridge, checks
// every host-command call against its permission table and serves its assets on its own scheme.
// The application fills it with its own values.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/permissions.h"
#include "platform/app/semver.h"

namespace nesk::platform {

struct ProductIdentity {
  std::string_view name;
  std::string_view version;
  SemVer semver;
  std::string_view identifier;  // names the per-user directories
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view description;
  std::string_view package_name;
  std::string_view authors;
};

// Sizes are logical pixels. The URL is external: the web view loads it from a server. Every option
// not named here is the toolkit's default (resizable, decorated, placed by the system).
struct WindowDef {
  std::string_view label;
  std::string_view url;
  std::string_view title;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  // The web origins whose pages the window shows; other web addresses open in the user's browser.
  std::span<const RemoteOrigin> origins;
};

struct HostBridgeConfig {
  bool enabled = false;      // the window's own pages get the bridge
  std::string token;         // random per launch
  std::string_view handler;  // the script-message handler the script posts to
};

// One picture of the window's icon.
struct IconImage {
  std::uint32_t size = 0;  // width and height in pixels
  std::span<const std::uint8_t> png;
};

// A file's bytes by its URL path ("/index.html"), or nothing. May be called on any thread.
using AssetLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view path)>;

struct AppContext {
  ProductIdentity product;
  PackageInfo package;
  WindowDef window;
  HostBridgeConfig bridge;
  std::vector<std::string> page_scripts;  // injected into the top frame of the window's own pages
  std::optional<std::string> content_security_policy;  // none
  PermissionTable permissions;
  std::span<const IconImage> default_icon;
  std::string_view local_scheme;  // the framework's own scheme, which serves `assets`
  AssetLookup assets;
  // The environment variable through which a relaunch hands the web view's session cookies to the
  // next run; none are handed over when it is empty.
  std::string_view relaunch_cookies_variable;
};

}  // namespace nesk::platform
