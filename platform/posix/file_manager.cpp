#include "platform/posix/file_manager.h"

#include <gio/gio.h>

#include <exception>
#include <memory>
#include <utility>

namespace nesk::platform {
namespace {

// Long enough for the bus to start a file manager that is not running yet.
constexpr int kCallTimeoutMs = 5000;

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

// What one request carries from step to step until its outcome is told.
struct Request {
  std::vector<std::string> uris;
  std::function<void(Result<void>)> done;

  // The outcome reaches the caller's code from a GLib callback; nothing it throws may cross back.
  void finish(Result<void> outcome) noexcept {
    try {
      done(std::move(outcome));
    } catch (const std::exception&) {
    }
  }
};

void on_reply(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* failure = nullptr;
  const std::unique_ptr<GVariant, VariantUnref> reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &failure));
  request->finish(reply ? Result<void>() : Result<void>(error_of(failure)));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &failure);
  if (bus == nullptr) {
    request->finish(error_of(failure));
    return;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const std::string& uri : request->uris) g_variant_builder_add(&items, "s", uri.c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_reply, request.release());
  g_object_unref(bus);
}

}  // namespace

void show_items_in_file_manager(const std::vector<std::string>& uris, std::function<void(Result<void>)> done) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Request{uris, std::move(done)});
}

}  // namespace nesk::platform
