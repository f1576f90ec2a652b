#pragma once
// The GTK back end of the application: the event loop, the one window created from the app context
// when the loop is ready, its host bridge and menu, the start-up hook, and restart.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/app_context.h"
#include "platform/app/app.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/host_bridge.h"
#include "platform/gtk/relaunch_cookies.h"
#include "platform/gtk/window.h"

namespace nesk::platform::gtk {

// Where the application keeps its files; each is none when undeterminable.
struct AppDirs {
  std::optional<std::string> data;      // web view data: cookies, local storage
  std::optional<std::string> cache;     // web view caches
  std::optional<std::string> resource;  // installed resources
};

class Application final : public App, public AppHandle {
 public:
  Application(AppContext context, CommandDispatcher dispatcher, SetupHook setup, AppDirs dirs,
              std::vector<CookieRecord> carried_cookies);
  ~Application() override;

  [[noreturn]] void run() override;

  WebviewWindow* get_window(std::string_view label) override;
  Result<void> set_menu(const MenuBar& menu) override;
  void on_menu_event(MenuEventHandler handler) override;
  std::optional<std::string> resource_dir() const override { return dirs_.resource; }
  void prepare_restart(RestartContinuation then) override;

 private:
  static gboolean on_ready(gpointer self);
  void create_main_window();
  Result<void> open_first_page();
  void shut_down();

  AppContext context_;
  CommandDispatcher dispatcher_;
  SetupHook setup_;
  AppDirs dirs_;
  MenuEventHandler menu_handler_;
  std::vector<CookieRecord> carried_cookies_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<HostBridge> bridge_;
};

}  // namespace nesk::platform::gtk
