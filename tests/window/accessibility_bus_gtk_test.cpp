// The accessibility bus is started by the warm-up alone, before any web view asks for it; needs a
// session bus (the test runs under dbus-run-session).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/gtk/accessibility_bus.h"
#include "tests/window/main_loop.h"

namespace nesk::platform::gtk {
namespace {

bool has_owner(GDBusConnection* session, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

TEST(AccessibilityBus, WarmUpStartsTheBusLauncher) {
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(session, nullptr);
  warm_accessibility_bus();
  EXPECT_TRUE(spin_until([session] { return has_owner(session, "org.a11y.Bus"); }));
  g_object_unref(session);
}

}  // namespace
}  // namespace nesk::platform::gtk
