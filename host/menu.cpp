/*
 * Builds the menu bar from predefined and custom items and reacts to the custom View items, which
 * reload the main window's page or toggle its developer tools. A reload acts through a script
 * while the page runs, and through navigation while the error page is shown. The handler is
 * registered only once install_app_menu has set the menu.
 */
#include "host/menu.h"

#include <chrono>
#include <utility>

#include "config/identity.h"
#include "config/permissions.h"

namespace nesk::host {
namespace {

using platform::MenuSeparator;
using platform::PredefinedItem;
using platform::Submenu;
using platform::predefined;

std::int64_t milliseconds_now() {
  using namespace std::chrono;
  // Gives wall-clock milliseconds since the epoch, the same unit as Date.now() in
  // kForceReloadScript.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void reload(platform::WebviewWindow& window, bool force) {
  if (const std::optional<std::string> failed = window.failed_address()) {
    // A plain reload retries the failed address as it is; a forced one gives that address a fresh
    // query built from the current time.
    window.navigate(force ? fresh_address(*failed, milliseconds_now()) : *failed);
  } else {
    window.eval(force ? kForceReloadScript : kReloadScript);
  }
}

}  // namespace

std::string fresh_address(std::string_view address, std::int64_t now_ms) {
  return std::string(address.substr(0, address.find_first_of("?#"))) + "?_=" + std::to_string(now_ms);
}

Result<platform::MenuBar> build_app_menu() {
  const std::string product(config::kProductName);
  platform::PredefinedMenuItem about = platform::about_item("About " + product, platform::AboutInfo{product});
  Submenu app_menu{product,
                   true,
                   {std::move(about), MenuSeparator{}, predefined(PredefinedItem::Hide),
                    predefined(PredefinedItem::HideOthers), predefined(PredefinedItem::ShowAll), MenuSeparator{},
                    predefined(PredefinedItem::Quit)}};

  // The custom items are the only ones here that can fail; each failure returns at once with its
  // error.
  Result<platform::CustomMenuItem> reload = platform::custom_item(std::string(kReloadId), "Reload", true, "CmdOrCtrl+R");
  if (!reload) return reload.error();
  Result<platform::CustomMenuItem> force_reload =
      platform::custom_item(std::string(kForceReloadId), "Force Reload", true, "CmdOrCtrl+Shift+R");
  if (!force_reload) return force_reload.error();
  Result<platform::CustomMenuItem> devtools =
      platform::custom_item(std::string(kDevtoolsId), "Toggle Developer Tools", true, "CmdOrCtrl+Alt+I");
  if (!devtools) return devtools.error();
  Submenu view_menu{"View", true, {*std::move(reload), *std::move(force_reload), MenuSeparator{}, *std::move(devtools)}};

  Submenu edit_menu{"Edit",
                    true,
                    {predefined(PredefinedItem::Undo), predefined(PredefinedItem::Redo), MenuSeparator{},
                     predefined(PredefinedItem::Cut), predefined(PredefinedItem::Copy),
                     predefined(PredefinedItem::Paste), predefined(PredefinedItem::SelectAll)}};
  Submenu window_menu{"Window", true,
                      {predefined(PredefinedItem::Minimize), predefined(PredefinedItem::CloseWindow)}};

  return platform::MenuBar{{std::move(app_menu), std::move(edit_menu), std::move(view_menu), std::move(window_menu)}};
}

Result<void> install_app_menu(platform::AppHandle& app) {
  Result<platform::MenuBar> menu = build_app_menu();
  if (!menu) return menu.error();
  if (Result<void> installed = app.set_menu(*menu); !installed) return installed;
  // Registered only after set_menu has succeeded, so a failed install leaves no handler behind.
  app.on_menu_event(handle_menu_event);
  return {};
}

platform::WebviewWindow* main_window(platform::AppHandle& app) { return app.get_window(config::kMainWindowLabel); }

void handle_menu_event(platform::AppHandle& app, const std::string& id) {
  // Other ids return before the window is looked up.
  if (id != kReloadId && id != kForceReloadId && id != kDevtoolsId) return;
  platform::WebviewWindow* window = main_window(app);
  if (window == nullptr) return;
  if (id == kReloadId || id == kForceReloadId) {
    reload(*window, id == kForceReloadId);
  } else if (window->is_devtools_open()) {
    window->close_devtools();
  } else {
    window->open_devtools();
  }
}

}  // namespace nesk::host
