#pragma once
// The web view's developer tools. WebKit has no "is open" query, so the state follows the
// inspector's own signals, which also cover the tools opened from the page's context menu.

#include <webkit2/webkit2.h>

namespace nesk::platform::gtk {

class DevTools {
 public:
  explicit DevTools(WebKitWebView* view);
  ~DevTools();
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  bool is_open() const { return open_; }
  void open();
  void close();

 private:
  static gboolean on_shown(WebKitWebInspector* inspector, gpointer self);
  static void on_closed(WebKitWebInspector* inspector, gpointer self);

  WebKitWebInspector* inspector_;
  bool open_ = false;
};

}  // namespace nesk::platform::gtk
