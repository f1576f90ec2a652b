// Which address the web view's error page stands for; needs a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/error_page.h"
#include "platform/gtk/gobject_ptr.h"
#include "tests/window/loopback_port.h"
#include "tests/window/main_loop.h"

namespace nesk::platform::gtk {
namespace {

// A null URI (nothing loaded yet) becomes an empty string, so the waits can compare without a null
// check.
std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

bool settled(WebKitWebView* view) { return !webkit_web_view_is_loading(view); }

// Each test gets a fresh view and an ErrorPage watching it; error_page_ is declared after view_,
// so the view already exists when it is built.
class ErrorPageGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  const GObjectPtr<WebKitWebView> view_ = adopt(WEBKIT_WEB_VIEW(webkit_web_view_new()));
  const ErrorPage error_page_{view_.get()};
};

TEST_F(ErrorPageGtk, KeepsTheFailedAddressWhileTheErrorPageShows) {
  EXPECT_EQ(error_page_.failed_address(), std::nullopt);
  webkit_web_view_load_html(view_.get(), "<p>start</p>", "http://127.0.0.1:1420/start");
  // Waiting for both the settled state and the start address makes sure the first load, not an
  // earlier empty state, is the one checked.
  ASSERT_TRUE(spin_until([&] { return settled(view_.get()) && uri_of(view_.get()) == "http://127.0.0.1:1420/start"; }));
  EXPECT_EQ(error_page_.failed_address(), std::nullopt);

  // Bound but not listening, so connecting to this port is refused and the load fails at once.
  const LoopbackPort refusing(false);
  const std::string failing = refusing.url("/?q=cats#detail");
  webkit_web_view_load_uri(view_.get(), failing.c_str());
  // failed_address is set as soon as the failure is reported, before the error page itself has
  // finished loading.
  ASSERT_TRUE(spin_until([&] { return error_page_.failed_address() == failing; }));
  // The error page itself commits under the failed address and keeps it.
  ASSERT_TRUE(spin_until([&] { return settled(view_.get()); }));
  EXPECT_EQ(uri_of(view_.get()), failing);
  EXPECT_EQ(error_page_.failed_address(), failing);

  // A page that commits ends it, whatever its address.
  webkit_web_view_load_html(view_.get(), "<p>back</p>", failing.c_str());
  ASSERT_TRUE(spin_until([&] { return !error_page_.failed_address(); }));
}

// The second load_html cancels the hanging one, and that cancellation must not be taken as a
// failed address.
TEST_F(ErrorPageGtk, ALoadStoppedByAnotherShowsNoErrorPage) {
  webkit_web_view_load_html(view_.get(), "<p>start</p>", "http://127.0.0.1:1420/start");
  ASSERT_TRUE(spin_until([&] { return settled(view_.get()); }));

  // Listening but never answering, so the load stays pending until another replaces it.
  const LoopbackPort silent(true);
  const std::string hanging = silent.url("/hangs");
  webkit_web_view_load_uri(view_.get(), hanging.c_str());
  // Waiting for the view's URI to become the hanging address makes sure that load has started
  // before it is superseded.
  ASSERT_TRUE(spin_until([&] { return uri_of(view_.get()) == hanging; }));
  webkit_web_view_load_html(view_.get(), "<p>other</p>", "http://127.0.0.1:1420/other");
  ASSERT_TRUE(spin_until([&] { return settled(view_.get()) && uri_of(view_.get()) == "http://127.0.0.1:1420/other"; }));
  EXPECT_EQ(error_page_.failed_address(), std::nullopt);
}

}  // namespace
}  // namespace nesk::platform::gtk
