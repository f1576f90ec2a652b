#include "config/permissions.h"

#include <optional>

#include "config/page_origin.h"

namespace nesk::config {
namespace {

constexpr std::uint16_t kLocalServerPort = 1420;

constexpr Permission kAppPermissions[] = {
    {"allow-open-file", "open_file"},
    {"allow-reveal-file", "reveal_file"},
    {"allow-get-server-url", "get_server_url"},
    {"allow-set-server-url", "set_server_url"},
    {"allow-clear-server-url", "clear_server_url"},
    {"allow-relaunch-app", "relaunch_app"},
};

constexpr RemoteOrigin kLocalServerOrigins[] = {
    {"http", "127.0.0.1", kLocalServerPort},
    {"http", "localhost", kLocalServerPort},
};

constexpr Capability kMainCapability{"main-window", kMainWindowLabel, true, kLocalServerOrigins,
                                     kAppPermissions};

bool page_matches(const Grant& grant, const std::optional<PageOrigin>& page) {
  if (!page) return false;
  if (grant.local) return page->scheme == kAppScheme;
  // A page address with credentials in it is never one the local server serves.
  return !page->has_userinfo && page->scheme == grant.remote.scheme &&
         page->host == grant.remote.host && page->port == grant.remote.port;
}

}  // namespace

std::span<const Permission> app_permissions() { return kAppPermissions; }

const Capability& main_window_capability() { return kMainCapability; }

PermissionTable resolve_permissions(const Capability& capability) {
  PermissionTable table;
  for (const Permission& permission : capability.permissions) {
    auto& grants = table.commands[std::string(permission.command)];
    if (capability.local_pages) grants.push_back({std::string(capability.window), true, {}});
    for (const RemoteOrigin& origin : capability.remote_pages) {
      grants.push_back({std::string(capability.window), false, origin});
    }
  }
  return table;
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Result<void> check_command(const PermissionTable& table, std::string_view window_label,
                           std::string_view page_url, std::string_view command) {
  const auto found = table.commands.find(command);
  if (found != table.commands.end()) {
    const std::optional<PageOrigin> page = parse_page_origin(page_url);
    for (const Grant& grant : found->second) {
      if (grant.window == window_label && page_matches(grant, page)) return {};
    }
  }
  return make_error(acl_refusal(command));
}

}  // namespace nesk::config
