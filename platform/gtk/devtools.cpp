#include "platform/gtk/devtools.h"

namespace nesk::platform::gtk {

DevTools::DevTools(WebKitWebView* view) : inspector_(webkit_web_view_get_inspector(view)) {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  // Both run before WebKit shows the tools, attached to the view or in a window of their own.
  g_signal_connect(inspector_, "attach", G_CALLBACK(on_shown), this);
  g_signal_connect(inspector_, "open-window", G_CALLBACK(on_shown), this);
  g_signal_connect(inspector_, "closed", G_CALLBACK(on_closed), this);
}

DevTools::~DevTools() { g_signal_handlers_disconnect_by_data(inspector_, this); }

void DevTools::open() { webkit_web_inspector_show(inspector_); }

void DevTools::close() { webkit_web_inspector_close(inspector_); }

gboolean DevTools::on_shown(WebKitWebInspector*, gpointer self) {
  static_cast<DevTools*>(self)->open_ = true;
  return FALSE;  // let WebKit show them as it would
}

void DevTools::on_closed(WebKitWebInspector*, gpointer self) { static_cast<DevTools*>(self)->open_ = false; }

}  // namespace nesk::platform::gtk
