/*
 * Builds the web context on a site data manager, then registers the app's asset scheme on it. Data
 * is kept on disk under data_dir, with cookies in an SQLite file there, or only in memory when no
 * directory is given or it cannot be made.
 */
#include "platform/gtk/web_context.h"

#include <glib/gstdio.h>

#include <utility>

namespace nesk::platform::gtk {
namespace {

// Cookies are sign-in secrets: their directory is the user's alone.
constexpr int kPrivateDirMode = 0700;

GObjectPtr<WebKitWebsiteDataManager> data_manager(const WebContextOptions& options) {
  // A directory that cannot be created falls back to ephemeral storage rather than failing the
  // context.
  if (!options.data_dir || g_mkdir_with_parents(options.data_dir->c_str(), kPrivateDirMode) != 0) {
    return adopt(webkit_website_data_manager_new_ephemeral());
  }
  g_chmod(options.data_dir->c_str(), kPrivateDirMode);  // also when an earlier run made it
  // The cache directory is passed only when given, so otherwise WebKit picks its default place.
  GObjectPtr<WebKitWebsiteDataManager> manager =
      options.cache_dir ? adopt(webkit_website_data_manager_new("base-data-directory", options.data_dir->c_str(),
                                                                "base-cache-directory", options.cache_dir->c_str(),
                                                                nullptr))
                        : adopt(webkit_website_data_manager_new("base-data-directory", options.data_dir->c_str(),
                                                                nullptr));
  // WebKit keeps cookies in memory unless told where to store them.
  const GCharPtr cookies(g_build_filename(options.data_dir->c_str(), "cookies.sqlite", nullptr));
  // The cookie file lies inside the 0700 data directory set up above, and it is kept in SQLite
  // form.
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

}  // namespace

GObjectPtr<WebKitWebContext> create_web_context(const WebContextOptions& options) {
  const GObjectPtr<WebKitWebsiteDataManager> manager = data_manager(options);
  GObjectPtr<WebKitWebContext> context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  register_asset_scheme(context.get(), options.scheme, options.assets);
  return context;
}

}  // namespace nesk::platform::gtk
