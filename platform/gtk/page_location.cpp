#include "platform/gtk/page_location.h"

namespace nesk::platform::gtk {
namespace {

std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

}  // namespace

PageLocation::PageLocation(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

PageLocation::~PageLocation() { g_signal_handlers_disconnect_by_data(view_, this); }

std::string PageLocation::current() const {
  if (pending_ || committed_.empty()) return committed_;
  return uri_of(view_);
}

void PageLocation::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* location = static_cast<PageLocation*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      location->pending_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED:
      location->pending_ = false;
      location->committed_ = uri_of(view);
      break;
    case WEBKIT_LOAD_FINISHED:
      // A navigation that failed before it committed also ends here; its address never became the
      // document's, so the committed one keeps standing.
      break;
  }
}

}  // namespace nesk::platform::gtk

