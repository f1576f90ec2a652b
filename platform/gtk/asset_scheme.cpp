/*
 * Serves the embedded front end over a registered URL scheme. WebKit calls serve for each request
 * with the lookup the registration owns. answer checks the method, turns the path into a store
 * key, fetches the bytes and sends them with a guessed content type. Each failure still finishes
 * the request, with an empty body and a status of 405, 404 or 500. Registration also marks the
 * scheme secure and display-isolated.
 */
#include "platform/gtk/asset_scheme.h"

#include <gio/gio.h>

#include <cstring>
#include <utility>

#include "platform/core/callback_guard.h"
#include "platform/gtk/gobject_ptr.h"

namespace nesk::platform::gtk {
namespace {

// Finishes the request with an empty stream of declared length 0 and only a status line.
void finish_empty(WebKitURISchemeRequest* request, int status, const char* reason) {
  const GObjectPtr<GInputStream> body = adopt(g_memory_input_stream_new());
  const GObjectPtr<WebKitURISchemeResponse> response = adopt(webkit_uri_scheme_response_new(body.get(), 0));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string content_type_for(const std::string& key, const std::vector<std::uint8_t>& bytes) {
  // The guess uses both the key's file name and the content; a null guess or MIME type falls back
  // to the generic binary type.
  const GCharPtr guessed(g_content_type_guess(key.c_str(), bytes.data(), bytes.size(), nullptr));
  const GCharPtr mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
  return mime ? mime.get() : "application/octet-stream";
}

void answer(WebKitURISchemeRequest* request, const AssetLookup& lookup);

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const AssetLookup& lookup = *static_cast<const AssetLookup*>(data);
  // A lookup that fails (memory is short) fails this request only.
  guarded([&] { answer(request, lookup); }, [request] { finish_empty(request, 500, "Internal Server Error"); });
}

void answer(WebKitURISchemeRequest* request, const AssetLookup& lookup) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A request with no method is treated as GET.
  const bool head = method != nullptr && std::strcmp(method, "HEAD") == 0;
  if (method != nullptr && std::strcmp(method, "GET") != 0 && !head) {
    finish_empty(request, 405, "Method Not Allowed");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::optional<std::string> key = asset_key_for(path != nullptr ? path : "");
  std::optional<std::vector<std::uint8_t>> bytes;
  // Only an accepted key is looked up; a rejected path gets 404 like a missing asset.
  if (key) bytes = lookup(*key);
  if (!bytes) {
    finish_empty(request, 404, "Not Found");
    return;
  }
  const std::string type = content_type_for(*key, *bytes);
  // HEAD sends no body but still gets the 200 status and the content type; its vector is still
  // moved into the GBytes and freed with it.
  const gsize length = head ? 0 : bytes->size();
  // The vector's buffer goes to GBytes without a copy; the free function deletes the vector when
  // the last reference to the bytes drops.
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  const GBytesPtr body(g_bytes_new_with_free_func(
      owned->data(), length, [](gpointer vector) { delete static_cast<std::vector<std::uint8_t>*>(vector); },
      owned));
  const GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
  const GObjectPtr<WebKitURISchemeResponse> response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::optional<std::string> asset_key_for(std::string_view request_path) {
  // An empty path is treated as the root, so it maps to /index.html.
  const std::string path = request_path.empty() ? "/" : std::string(request_path);
  const GCharPtr decoded(g_uri_unescape_string(path.c_str(), nullptr));
  // With no illegal characters given, g_uri_unescape_string returns null for a bad escape or an
  // escaped NUL; a key must also start with a slash.
  if (!decoded || decoded.get()[0] != '/') return std::nullopt;
  std::string key(decoded.get());
  // For example, /docs/ becomes /docs/index.html; the decoded text starts with '/', so key is
  // never empty here.
  if (key.back() == '/') key += "index.html";
  return key;
}

void register_asset_scheme(WebKitWebContext* context, const std::string& scheme, AssetLookup lookup) {
  // The context holds the heap copy of the lookup and deletes it through the destroy callback when
  // it releases the scheme's data.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve, new AssetLookup(std::move(lookup)),
      [](gpointer data) { delete static_cast<AssetLookup*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Local pages are trusted like pages of a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Only the app's own pages may show or go to its pages: a page of any other origin cannot load
  // them, in a frame or in the window.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace nesk::platform::gtk
