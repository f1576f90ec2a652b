// Handing the session's cookies to the next run; needs the web view's network side.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/relaunch_cookies.h"
#include "tests/window/main_loop.h"

namespace nesk::platform::gtk {
namespace {

TEST(RelaunchCookiesGtk, TheSessionIsHandedOverWithoutTouchingTheEnvironment) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  ::unsetenv(kCarriedCookiesVariable);
  const GObjectPtr<WebKitWebContext> context = adopt(webkit_web_context_new_ephemeral());
  WebKitCookieManager* manager = webkit_web_context_get_cookie_manager(context.get());
  const std::vector<CookieRecord> session{{"session", "s3cret", "127.0.0.1", "/", false, true, 0}};
  restore_cookies(manager, session);

  // The command that asks must not run the event loop inside itself: the answer comes later, from it.
  std::optional<std::optional<std::string>> carried;
  collect_session_cookies(manager, [&](std::optional<std::string> variable) { carried = std::move(variable); });
  EXPECT_FALSE(carried.has_value());
  ASSERT_TRUE(spin_until([&] { return carried.has_value(); }));
  ASSERT_TRUE(carried->has_value());
  const std::string prefix = std::string(kCarriedCookiesVariable) + "=";
  ASSERT_EQ(carried->value().rfind(prefix, 0), 0u);
  EXPECT_EQ(decode_cookie_records(carried->value().substr(prefix.size())), session);
  // Other threads read the environment at any time; it is never changed while they run.
  EXPECT_EQ(std::getenv(kCarriedCookiesVariable), nullptr);
}

}  // namespace
}  // namespace nesk::platform::gtk
