#include "platform/gtk/accessibility_bus.h"

#include <gio/gio.h>

#include <system_error>
#include <thread>

namespace nesk::platform::gtk {
namespace {

void ask_for_accessibility_bus() {
  // The shared connection is kept for the life of the program: released, it would close, and the
  // engine would open a new one.
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (session == nullptr) return;
  // Only the bus's start matters here; the engine reads the address itself.
  GVariant* address = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (address != nullptr) g_variant_unref(address);
}

}  // namespace

void warm_accessibility_bus() {
  const char* given = g_getenv("AT_SPI_BUS_ADDRESS");
  if (given != nullptr && *given != '\0') return;
  try {
    std::thread(ask_for_accessibility_bus).detach();
  } catch (const std::system_error&) {
    // Without the thread the engine makes the same request itself, only later.
  }
}

}  // namespace nesk::platform::gtk
