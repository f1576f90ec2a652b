// Which address the permission check sees while a navigation is pending; needs a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/page_location.h"
#include "tests/window/loopback_port.h"
#include "tests/window/main_loop.h"

namespace nesk::platform::gtk {
namespace {

std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

TEST(PageLocationGtk, APendingNavigationLeavesTheCommittedAddress) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  const GObjectPtr<WebKitWebView> view = adopt(WEBKIT_WEB_VIEW(webkit_web_view_new()));
  const PageLocation location(view.get());
  EXPECT_EQ(location.current(), "");

  webkit_web_view_load_html(view.get(), "<p>start</p>", "http://127.0.0.1:1420/start");
  ASSERT_TRUE(spin_until([&] { return location.current() == "http://127.0.0.1:1420/start"; }));

  // The document changes its own address, within its origin: the address it committed with stands.
  webkit_web_view_evaluate_javascript(view.get(), "history.replaceState(null, '', '/start?q=1#x')", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(spin_until([&] { return uri_of(view.get()) == "http://127.0.0.1:1420/start?q=1#x"; }));
  EXPECT_EQ(location.current(), "http://127.0.0.1:1420/start");

  // A navigation elsewhere starts and hangs: WebKit reports the new address at once, while the
  // running document is still the old one.
  const LoopbackPort silent(true);
  const std::string pending = silent.url("/hangs");
  webkit_web_view_load_uri(view.get(), pending.c_str());
  ASSERT_TRUE(spin_until([&] { return uri_of(view.get()) == pending; }));
  spin_until([] { return false; }, 300);
  EXPECT_EQ(location.current(), "http://127.0.0.1:1420/start");

  // Once the next document commits, its address counts.
  webkit_web_view_load_html(view.get(), "<p>other</p>", "http://other.test/page");
  ASSERT_TRUE(spin_until([&] { return location.current() == "http://other.test/page"; }));
}

}  // namespace
}  // namespace nesk::platform::gtk
