#include "platform/gtk/page_location.h"

namespace nesk::platform::gtk {

PageLocation::PageLocation(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

PageLocation::~PageLocation() { g_signal_handlers_disconnect_by_data(view_, this); }

void PageLocation::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<PageLocation*>(self)->committed_ = uri != nullptr ? uri : "";
}

}  // namespace nesk::platform::gtk
