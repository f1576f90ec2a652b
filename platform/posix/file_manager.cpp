#include "platform/posix/file_manager.h"

#include <gio/gio.h>

#include <memory>

namespace nesk::platform {
namespace {

// Long enough for the bus to start a file manager that is not running yet.
constexpr int kCallTimeoutMs = 5000;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

Error error_of(GError* raw) {
  const std::unique_ptr<GError, ErrorFree> error(raw);
  return make_error(error ? error->message : "D-Bus call failed");
}

}  // namespace

Result<void> show_items_in_file_manager(const std::vector<std::string>& uris) {
  GError* failure = nullptr;
  const std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure));
  if (!bus) return error_of(failure);

  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const std::string& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());

  const std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &failure));
  if (!reply) return error_of(failure);
  return {};
}

}  // namespace nesk::platform
