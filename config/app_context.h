#pragma once
// The app context: the configuration compiled into the program, built once at start and read-only
// from then on. The window layer creates the window from it, gives its pages the host bridge,
// checks every host-command call against its permission table and may serve its asset store.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets/asset_store.h"
#include "config/default_icon.h"
#include "config/identity.h"
#include "config/permissions.h"
#include "config/semver.h"

namespace nesk::config {

inline constexpr std::string_view kPackageName = "nesk-vault-client";
inline constexpr std::string_view kPackageDescription = "Nesk Rovov desktop client";
inline constexpr std::string_view kPackageAuthors = "";
inline constexpr std::string_view kStartUrl = "http://127.0.0.1:1420/";

struct ProductIdentity {
  std::string_view name;
  std::string_view version;
  SemVer semver;
  std::string_view identifier;
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view description;
  std::string_view package_name;
  std::string_view authors;
};

// Sizes are logical pixels. The URL is external: the web view loads it from the local server.
// Every option not named here is the toolkit's default (resizable, decorated, placed by the system).
struct WindowDef {
  std::string_view label;
  std::string_view url;
  std::string_view title;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
};

struct HostBridgeConfig {
  bool enabled = false;      // every page of the window gets the bridge
  std::string token;         // random per launch
  std::string_view handler;  // the script-message handler the script posts to
};

struct AppContext {
  ProductIdentity product;
  PackageInfo package;
  WindowDef window;
  HostBridgeConfig bridge;
  std::vector<std::string> page_scripts;  // injected into the top frame before the page's own
  std::optional<std::string> content_security_policy;  // none
  PermissionTable permissions;
  std::span<const IconImage> default_icon;
  const AssetStore* assets = nullptr;  // outlives the context: the compiled-in store is static
};

// Builds the context around `assets` (the compiled-in store in the program, any store in tests).
AppContext build_app_context(const AssetStore& assets);

}  // namespace nesk::config
