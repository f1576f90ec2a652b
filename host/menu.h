#pragma once
// The window menu: the application, Edit, View and Window menus, and the handler of the View menu's
// own items, which act on the page in the window "main".

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app/app.h"
#include "platform/app/menu.h"
#include "platform/core/result.h"

namespace nesk::host {

inline constexpr std::string_view kReloadId = "reload";
inline constexpr std::string_view kForceReloadId = "force_reload";
inline constexpr std::string_view kDevtoolsId = "devtools";

inline constexpr std::string_view kReloadScript = "location.reload()";
inline constexpr std::string_view kForceReloadScript =
    "location.replace(location.origin + location.pathname + '?_=' + Date.now())";

// The fresh address that Force Reload gives a page at `address`: the address without its query and
// fragment, with the query "_=" and `now_ms` (milliseconds since the epoch).
std::string fresh_address(std::string_view address, std::int64_t now_ms);

// The menu bar; the first item that cannot be built ends the construction with its error.
Result<platform::MenuBar> build_app_menu();

// Builds the menu, installs it on the application and registers handle_menu_event.
Result<void> install_app_menu(platform::AppHandle& app);

platform::WebviewWindow* main_window(platform::AppHandle& app);

// Acts on the three own View items; every other id is ignored, as is a missing window. While the
// window shows the web view's error page, which runs no scripts, both reloads load the address that
// failed (Force Reload in its fresh form).
void handle_menu_event(platform::AppHandle& app, const std::string& id);

}  // namespace nesk::host
