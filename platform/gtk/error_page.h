#pragma once
// Whether the web view shows its own error page, and for which address. That page stands in for a
// load that failed; scripts run in it do nothing, so a reload of it has to ask for the failed
// address again.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace nesk::platform::gtk {

class ErrorPage {
 public:
  explicit ErrorPage(WebKitWebView* view);
  ~ErrorPage();
  ErrorPage(const ErrorPage&) = delete;
  ErrorPage& operator=(const ErrorPage&) = delete;

  // The address whose load failed, from the failure until another page commits; none otherwise.
  const std::optional<std::string>& failed_address() const { return failed_; }
  // The window asks for an address itself: an error page still on its way will not show.
  void on_navigate() { error_page_pending_ = false; }

 private:
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error,
                                 gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  WebKitWebView* view_;
  std::optional<std::string> failed_;
  bool error_page_pending_ = false;  // the next commit is the error page for `failed_`
};

}  // namespace nesk::platform::gtk
