#pragma once
// The address of the document that is running in a web view, for permission checks. WebKit's "uri"
// moves to the next address as soon as a navigation is asked for, while the old document still runs
// its scripts; a permission decided on that address would let a page act in the name of the page it
// is navigating to. This tracker keeps the address each document committed with instead. Changes a
// document makes to its own address later (history API, fragment) never change its origin, which is
// all a permission depends on.

#include <webkit2/webkit2.h>

#include <string>

namespace nesk::platform::gtk {

class PageLocation {
 public:
  explicit PageLocation(WebKitWebView* view);
  ~PageLocation();
  PageLocation(const PageLocation&) = delete;
  PageLocation& operator=(const PageLocation&) = delete;

  // Empty until the first document commits.
  const std::string& current() const { return committed_; }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  WebKitWebView* view_;
  std::string committed_;
};

}  // namespace nesk::platform::gtk
