#include "platform/gtk/page_location.h"

#include <exception>

namespace nesk::platform::gtk {

PageLocation::PageLocation(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

PageLocation::~PageLocation() { g_signal_handlers_disconnect_by_data(view_, this); }

void PageLocation::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* location = static_cast<PageLocation*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  try {
    location->committed_ = uri != nullptr ? uri : "";
  } catch (const std::exception&) {
    // The old address must not stand for the new document: with none, every call is refused.
    location->committed_.clear();
  }
}

}  // namespace nesk::platform::gtk
