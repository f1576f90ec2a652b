// Handing the session's cookies to the next run and putting them back there; needs the web view's
// network side.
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

constexpr const char* kVariable = "TEST_APP_SESSION_COOKIES";

// Puts the cookies back and waits, from the event loop, until the network side says it holds them.
void restore_and_wait(WebKitCookieManager* manager, const std::vector<CookieRecord>& records) {
  bool restored = false;
  restore_cookies(manager, records, [&] { restored = true; });
  ASSERT_TRUE(spin_until([&] { return restored; }));
}

TEST(RelaunchCookiesGtk, TheSessionIsHandedOverWithoutTouchingTheEnvironment) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  ::unsetenv(kVariable);
  const GObjectPtr<WebKitWebContext> context = adopt(webkit_web_context_new_ephemeral());
  WebKitCookieManager* manager = webkit_web_context_get_cookie_manager(context.get());
  const std::vector<CookieRecord> session{{"session", "s3cret", "127.0.0.1", "/", false, true, 0}};
  restore_and_wait(manager, session);

  // The command that asks must not run the event loop inside itself: the answer comes later, from it.
  std::optional<std::optional<std::string>> carried;
  collect_session_cookies(manager, kVariable, [&](std::optional<std::string> variable) { carried = std::move(variable); });
  EXPECT_FALSE(carried.has_value());
  ASSERT_TRUE(spin_until([&] { return carried.has_value(); }));
  ASSERT_TRUE(carried->has_value());
  const std::string prefix = std::string(kVariable) + "=";
  ASSERT_EQ(carried->value().rfind(prefix, 0), 0u);
  EXPECT_EQ(decode_cookie_records(carried->value().substr(prefix.size())), session);
  // Other threads read the environment at any time; it is never changed while they run.
  EXPECT_EQ(std::getenv(kVariable), nullptr);
}

TEST(RelaunchCookiesGtk, PuttingThemBackDoesNotRunTheEventLoopInsideItself) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  const GObjectPtr<WebKitWebContext> context = adopt(webkit_web_context_new_ephemeral());
  WebKitCookieManager* manager = webkit_web_context_get_cookie_manager(context.get());
  // Something else the event loop has to do meanwhile, like a window's first paint.
  bool other_work_ran = false;
  g_idle_add(
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &other_work_ran);

  const std::vector<CookieRecord> session{{"session", "s3cret", "127.0.0.1", "/", false, true, 0},
                                          {"theme", "dark", "127.0.0.1", "/", false, false, 0}};
  bool restored = false;
  restore_cookies(manager, session, [&] { restored = true; });
  // Whatever comes next waits for the last answer, which only the event loop can bring.
  EXPECT_FALSE(restored);
  EXPECT_FALSE(other_work_ran);
  ASSERT_TRUE(spin_until([&] { return restored; }));

  std::optional<std::optional<std::string>> carried;
  collect_session_cookies(manager, kVariable, [&](std::optional<std::string> variable) { carried = std::move(variable); });
  ASSERT_TRUE(spin_until([&] { return carried.has_value(); }));
  ASSERT_TRUE(carried->has_value());
  EXPECT_EQ(decode_cookie_records(carried->value().substr(std::string(kVariable).size() + 1)).size(), 2u);

  bool nothing_to_restore = false;
  restore_cookies(manager, {}, [&] { nothing_to_restore = true; });
  EXPECT_TRUE(nothing_to_restore);
}

}  // namespace
}  // namespace nesk::platform::gtk
