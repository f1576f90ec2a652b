#include "platform/gtk/error_page.h"

#include <exception>

namespace nesk::platform::gtk {
namespace {

// The failures after which WebKit shows no error page: the load was stopped, or a policy decision
// kept the page where it was.
bool shows_no_page(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

}  // namespace

ErrorPage::ErrorPage(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

ErrorPage::~ErrorPage() { g_signal_handlers_disconnect_by_data(view_, this); }

gboolean ErrorPage::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) {
  auto* page = static_cast<ErrorPage*>(self);
  if (error == nullptr || shows_no_page(error) || uri == nullptr) return FALSE;
  try {
    page->failed_ = uri;
    page->error_page_pending_ = true;
  } catch (const std::exception&) {
    // Without the address a reload works on the page as it is, as it would anyway.
    page->failed_.reset();
    page->error_page_pending_ = false;
  }
  return FALSE;  // WebKit shows its error page
}

void ErrorPage::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* page = static_cast<ErrorPage*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  // The error page commits under the failed address; any other commit is a page of its own.
  if (page->error_page_pending_ && page->failed_ && uri != nullptr && *page->failed_ == uri) {
    page->error_page_pending_ = false;
    return;
  }
  page->error_page_pending_ = false;
  page->failed_.reset();
}

}  // namespace nesk::platform::gtk
