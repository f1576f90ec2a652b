#pragma once
// One top-level window: its menu bar slot above a web view, the window's size rules and icon, and
// the predefined menu actions that act on it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/app/app.h"
#include "platform/gtk/devtools.h"
#include "platform/gtk/error_page.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/menu_bar.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/page_location.h"

namespace nesk::platform::gtk {

struct WindowOptions {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::vector<std::span<const std::uint8_t>> icons;  // PNG images of one picture in several sizes
  WindowPages pages;                                 // what the web view may show
};

struct WindowCallbacks {
  std::function<void(const std::string& id)> menu_event;  // an own menu item was activated
  std::function<void()> quit;                             // the predefined Quit item
  std::function<void()> destroyed;                        // the window is gone
  std::function<void(const std::string& uri)> open_in_browser;  // an address the window does not show
};

class Window final : public WebviewWindow, private MenuActions {
 public:
  Window(const WindowOptions& options, WebKitWebContext* context, WindowCallbacks callbacks);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WebKitWebView* view() const { return view_; }
  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }
  const PageLocation& location() const { return *location_; }
  bool destroyed() const { return destroyed_; }

  void show();
  // Replaces the menu bar and its accelerators; nothing changes when the menu cannot be built.
  Result<void> set_menu(const MenuBar& menu);

  const std::string& label() const override { return label_; }
  void eval(std::string_view script) override;
  void navigate(const std::string& url) override;
  std::optional<std::string> failed_address() const override;
  bool is_devtools_open() const override;
  void open_devtools() override;
  void close_devtools() override;

 private:
  void activate_custom(const std::string& id) override;
  void activate_predefined(const PredefinedMenuItem& item) override;
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  // Whether the decision was taken here (true) or left to WebKit's default (false).
  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool act_on(NavigationVerdict verdict, const std::string& uri, WebKitPolicyDecision* decision, bool new_window);

  std::string label_;
  WindowPages pages_;
  WindowCallbacks callbacks_;
  GObjectPtr<GtkWidget> window_;
  GtkWidget* box_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GObjectPtr<GtkAccelGroup> accel_group_;
  std::unique_ptr<PageLocation> location_;
  std::unique_ptr<DevTools> devtools_;
  std::unique_ptr<ErrorPage> error_page_;
  bool destroyed_ = false;
};

}  // namespace nesk::platform::gtk
