/*
 * Defines the compile-time permission table and the main window's capability, which grants those
 * permissions to local-server pages and app-scheme pages.
 */
#include "config/permissions.h"

namespace nesk::config {
namespace {

using platform::Capability;
using platform::Permission;
using platform::RemoteOrigin;

constexpr std::uint16_t kLocalServerPort = 1420;

// Each entry pairs a permission identifier with the single host command it allows.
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

constexpr Capability kMainCapability{"main-window",       kMainWindowLabel, true, kAppScheme,
                                     kLocalServerOrigins, kAppPermissions};

}  // namespace

std::span<const Permission> app_permissions() { return kAppPermissions; }

const Capability& main_window_capability() { return kMainCapability; }

}  // namespace nesk::config
